// Finding the system clock's other stewards in /proc.
#include "tools/reference_host/preflight/clock_steering_check.h"

#include <dirent.h>

#include <cctype>
#include <fstream>
#include <memory>
#include <sstream>

#include "tools/reference_host/preflight/socket_owners.h"

namespace refhost::preflight {

namespace {

const char* const stewards[] = {"ntpd", "systemd-timesyn", "phc2sys", "timemaster", "ptp4l"};

bool isSteward(const std::string& name) {
    for (const char* steward : stewards) {
        if (name == steward) return true;
    }
    return false;
}

bool isNumber(const std::string& text) {
    if (text.empty()) return false;
    for (char c : text) {
        if (!std::isdigit(static_cast<unsigned char>(c))) return false;
    }
    return true;
}

std::vector<std::string> commandLine(const std::string& procRoot, const std::string& pid) {
    std::ifstream file(procRoot + "/" + pid + "/cmdline", std::ios::binary);
    std::vector<std::string> arguments;
    for (std::string argument; std::getline(file, argument, '\0');) arguments.push_back(argument);
    return arguments;
}

bool readWholeFile(const std::string& path, std::string* text) {
    std::ifstream file(path);
    if (!file) return false;
    std::stringstream content;
    content << file.rdbuf();
    *text = content.str();
    return true;
}

std::string trimmed(const std::string& text) {
    const std::size_t begin = text.find_first_not_of(" \t\r");
    if (begin == std::string::npos) return "";
    return text.substr(begin, text.find_last_not_of(" \t\r") - begin + 1);
}

// "free_running 1" in [global] (lines before any section count as global).
bool configRunsFree(const std::string& text) {
    std::istringstream lines(text);
    bool global = true;
    for (std::string line; std::getline(lines, line);) {
        line = trimmed(line.substr(0, line.find('#')));
        if (!line.empty() && line[0] == '[') {
            global = line == "[global]";
            continue;
        }
        std::istringstream words(line);
        std::string name, value;
        if (global && words >> name >> value && name == "free_running") return value == "1";
    }
    return false;
}

// "--free_running 1" or "--free_running=1"; -f FILE for the file.
bool commandLineRunsFree(const std::vector<std::string>& arguments, std::string* configFile) {
    for (std::size_t i = 1; i < arguments.size(); ++i) {
        const std::string& argument = arguments[i];
        const bool hasNext = i + 1 < arguments.size();
        if (argument == "--free_running=1" ||
            (argument == "--free_running" && hasNext && arguments[i + 1] == "1")) {
            return true;
        }
        if (argument == "-f" && hasNext) *configFile = arguments[i + 1];
    }
    return false;
}

}  // namespace

bool ptp4lRunsFree(const std::vector<std::string>& arguments,
                   bool (*readFile)(const std::string& path, std::string* text)) {
    std::string configFile, text;
    if (commandLineRunsFree(arguments, &configFile)) return true;
    return !configFile.empty() && readFile(configFile, &text) && configRunsFree(text);
}

Finding checkClockSteering(const std::string& procRoot) {
    Finding finding{"host", "clockSteering", Verdict::ok,
                    "no other process steers the system clock", ""};
    std::unique_ptr<DIR, DirectoryCloser> processes(::opendir(procRoot.c_str()));
    if (!processes) return finding;
    std::string found;
    while (const dirent* entry = ::readdir(processes.get())) {
        const std::string pid = entry->d_name;
        if (!isNumber(pid)) continue;
        const std::string name = processName(procRoot, pid);
        if (!isSteward(name)) continue;
        if (name == "ptp4l" && ptp4lRunsFree(commandLine(procRoot, pid), readWholeFile)) continue;
        if (!found.empty()) found += ", ";
        found += (name == "systemd-timesyn" ? "systemd-timesyncd" : name) + " (pid " + pid + ")";
    }
    if (found.empty()) return finding;
    finding.verdict = Verdict::fail;
    finding.detail = found + " steers a clock beside chronyd";
    finding.fix =
        "stop and disable it (systemctl disable --now NAME); run ptp4l with free_running 1";
    return finding;
}

}  // namespace refhost::preflight
