// Creating and removing the namespaces and veth pair of an end-to-end test.
#include "tests/tools/ptpd_wrapper/linuxptp/netns_pair.h"

#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <tuple>

#include "tests/common/process_runner.h"
#include "tests/common/text_lines.h"

namespace linuxptptest {

namespace {

const char namespacePrefix[] = "lpxtest-";

// Runs a command found on PATH through the tests' process runner; quiet
// keeps what it says from the test's output.  Its exit status, or -1 when
// it could not be started.
int spawnAndWait(const std::vector<std::string>& argv, bool quiet) {
    testsupport::RunOptions options;
    if (!quiet) options.output = options.errors = testsupport::Stream::inherited();
    const std::vector<std::string> args(argv.begin() + 1, argv.end());
    return testsupport::run(testsupport::programOnPath(argv[0]), args, nullptr, options).exitStatus;
}

// Namespaces named after a test process that no longer exists.
void removeLeftovers() {
    const testsupport::ProgramResult list =
        testsupport::run(testsupport::programOnPath("ip"), {"netns", "list"});
    if (list.exitStatus != 0) return;
    std::vector<std::string> stale;
    for (const std::string& line : testsupport::linesContaining(list.output, namespacePrefix)) {
        const std::string name = line.substr(0, line.find(' '));
        if (name.rfind(namespacePrefix, 0) != 0) continue;
        pid_t owner = static_cast<pid_t>(std::atoi(name.c_str() + sizeof namespacePrefix - 1));
        if (owner > 0 && kill(owner, 0) != 0 && errno == ESRCH) stale.push_back(name);
    }
    for (const std::string& name : stale) spawnAndWait({"ip", "netns", "delete", name}, true);
}

}  // namespace

void runCommand(const std::vector<std::string>& argv) {
    int status = spawnAndWait(argv, false);
    if (status != 0) {
        std::string text;
        for (const std::string& arg : argv) text += arg + " ";
        throw std::runtime_error("command failed (" + std::to_string(status) + "): " + text);
    }
}

std::string netnsUnavailableReason() {
    if (geteuid() != 0) return "needs root for network namespaces and veth pairs";
    if (spawnAndWait({"ip", "-V"}, true) != 0) return "needs iproute2 (ip)";
    if (spawnAndWait({"ptp4l", "-v"}, true) != 0) return "needs linuxptp (ptp4l on PATH)";
    if (access("/proc/self/ns/net", R_OK) != 0) return "needs network namespaces";
    return "";
}

NetnsPair::NetnsPair() {
    static std::atomic<int> counter{0};
    removeLeftovers();
    std::string pid = std::to_string(getpid());
    std::string n = std::to_string(counter++);
    masterNs_ = namespacePrefix + pid + "-" + n + "-m";
    slaveNs_ = namespacePrefix + pid + "-" + n + "-s";
    masterIf_ = "lx" + pid + "m" + n;
    slaveIf_ = "lx" + pid + "s" + n;
    try {
        runCommand({"ip", "netns", "add", masterNs_});
        runCommand({"ip", "netns", "add", slaveNs_});
        runCommand({"ip", "-n", masterNs_, "link", "set", "lo", "up"});
        runCommand({"ip", "-n", slaveNs_, "link", "set", "lo", "up"});
        addLink();
    } catch (...) {
        spawnAndWait({"ip", "netns", "delete", masterNs_}, true);
        spawnAndWait({"ip", "netns", "delete", slaveNs_}, true);
        throw;
    }
}

void NetnsPair::addLink() {
    runCommand({"ip", "link", "add", masterIf_, "netns", masterNs_, "type", "veth", "peer", "name",
                slaveIf_, "netns", slaveNs_});
    for (const auto& [ns, interface, address] : {std::tuple{masterNs_, masterIf_, "10.231.0.1/24"},
                                                 std::tuple{slaveNs_, slaveIf_, "10.231.0.2/24"}}) {
        runCommand({"ip", "-n", ns, "addr", "add", address, "dev", interface});
        runCommand({"ip", "-n", ns, "link", "set", interface, "up"});
    }
}

void NetnsPair::deleteLink() {
    // Deleting one end of a veth pair deletes both.
    runCommand({"ip", "-n", slaveNs_, "link", "delete", slaveIf_});
}

NetnsPair::~NetnsPair() {
    // Deleting a namespace also removes its end of the veth pair.
    spawnAndWait({"ip", "netns", "delete", masterNs_}, true);
    spawnAndWait({"ip", "netns", "delete", slaveNs_}, true);
}

void enterNamespace(const std::string& name) {
    std::string path = "/var/run/netns/" + name;
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) throw std::runtime_error("cannot open " + path);
    int result = setns(fd, CLONE_NEWNET);
    close(fd);
    if (result != 0) throw std::runtime_error("setns " + name + ": " + std::strerror(errno));
}

}  // namespace linuxptptest
