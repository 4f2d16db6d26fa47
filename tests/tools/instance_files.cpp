// Reading status files and /proc for the reference host's tests.
#include "tests/tools/instance_files.h"

#include <fstream>
#include <sstream>
#include <thread>

#include "tests/common/process_table.h"

namespace instancefiles {

std::string fastConfiguration(const std::string& interface, const std::string& statusFile) {
    return "{\"interface\": \"" + interface +
           "\", \"logSyncInterval\": -3, \"logAnnounceInterval\": -1, \"statusFile\": \"" +
           statusFile + "\"}";
}

std::map<std::string, std::string> readStatusFile(const std::string& path) {
    std::map<std::string, std::string> fields;
    std::ifstream in(path);
    for (std::string line; std::getline(in, line);) {
        const size_t colon = line.find(": ");
        if (colon != std::string::npos) fields[line.substr(0, colon)] = line.substr(colon + 2);
    }
    return fields;
}

std::vector<pid_t> waitForRunningDaemons(const std::vector<std::string>& statusFiles,
                                         std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    std::vector<pid_t> pids;
    do {
        pids.clear();
        for (const std::string& path : statusFiles) {
            auto fields = readStatusFile(path);
            if (fields["running"] != "yes" || fields["pid"].empty()) break;
            pids.push_back(static_cast<pid_t>(std::stol(fields["pid"])));
        }
        if (pids.size() == statusFiles.size()) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    } while (std::chrono::steady_clock::now() < deadline);
    return pids;
}

bool daemonIsGone(pid_t pid) {
    return testsupport::executablePath(pid).find("ptpd_wrapper") == std::string::npos;
}

}  // namespace instancefiles
