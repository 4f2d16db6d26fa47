// The private chronyd -x of the tests that feed chrony.
#include "tests/tools/reference_host/private_chronyd.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <sstream>

#include "tests/common/process_runner.h"
#include "tests/common/text_lines.h"
#include "tests/tools/reference_host/host_netns_commands.h"

namespace chronytest {

using hostnetnstest::loggedCommand;
using hostnetnstest::readFile;

const char* const chronydPath = "/usr/sbin/chronyd";
const char* const chronycPath = "/usr/bin/chronyc";

// Splits at each comma without regard to quoting. Empty fields in the middle are kept but one
// after a final comma is lost: "a,,b," gives "a", "", "b", and an empty line gives no fields.
std::vector<std::string> fieldsOf(const std::string& csvLine) {
    std::vector<std::string> fields;
    std::stringstream in(csvLine);
    for (std::string field; std::getline(in, field, ',');) fields.push_back(field);
    return fields;
}

PrivateChronyd::PrivateChronyd(const testsupport::TemporaryDirectory& dir) : dir_(dir) {}

std::string PrivateChronyd::unavailableReason() {
    if (access(chronydPath, X_OK) != 0 || access(chronycPath, X_OK) != 0) {
        return std::string("needs chrony (") + chronydPath + ", " + chronycPath + ")";
    }
    if (getpwnam("_chrony") == nullptr) return "needs chrony's user _chrony";
    return "";
}

// Must succeed before start(), whose configuration points into both folders. failedFolder is
// written only on failure and must not be null.
bool PrivateChronyd::prepareFolders(std::string* failedFolder) const {
    const passwd* chronyUser = getpwnam("_chrony");
    // Others need search permission on dir_ for _chrony to reach the folders below it.
    chmod(dir_.path().c_str(), 0755);
    for (const char* folder : {"chrony-cmd", "chrony-log"}) {
        const std::string path = dir_.makeDirectory(folder);
        // The null test comes first because chown's arguments dereference chronyUser.
        if (chronyUser == nullptr ||
            chown(path.c_str(), chronyUser->pw_uid, chronyUser->pw_gid) != 0) {
            *failedFolder = path;
            return false;
        }
        chmod(path.c_str(), 0770);
    }
    return true;
}

void PrivateChronyd::start(const std::string& netns, const std::string& sampleSocket) {
    // cmdport 0 closes the UDP command port, which leaves the Unix socket that query() uses. poll
    // 0 means a poll every 2^0 = 1 second.
    const std::string conf = dir_.write(
        "chrony.conf", "port 0\ncmdport 0\nbindcmdaddress " + commandSocket() + "\npidfile " +
                           dir_.file("chronyd.pid") + "\nlogdir " + dir_.file("chrony-log") +
                           "\nlog refclocks\nrefclock SOCK " + sampleSocket + " poll 0 filter 1\n");
    // -d keeps chronyd in the foreground, so process_ holds the running daemon and stop() can end
    // it.
    process_.emplace(
        loggedCommand(dir_.file("chronyd.log"),
                      {"ip", "netns", "exec", netns, chronydPath, "-x", "-d", "-f", conf}));
}

void PrivateChronyd::stop(std::chrono::seconds timeout) {
    if (process_) process_->stop(timeout);
}

std::string PrivateChronyd::query(const std::string& command) const {
    // The exit status is dropped, so callers must cope with output that lacks the expected lines.
    return testsupport::run(chronycPath, {"-h", commandSocket(), "-n", "-c", command}).output;
}

bool PrivateChronyd::sourceSelected() const {
    for (const std::string& line : testsupport::linesContaining(query("sources"), "SOC")) {
        const std::vector<std::string> fields = fieldsOf(line);
        // The state is the second field: "#,*,SOC0,..." is selected.
        if (fields.size() > 1 && fields[1] == "*") return true;
    }
    return false;
}

// Shared by the configuration and query(), and inside a folder prepareFolders() makes.
std::string PrivateChronyd::commandSocket() const { return dir_.file("chrony-cmd/chronyd.sock"); }
std::string PrivateChronyd::refclocksLogPath() const {
    return dir_.file("chrony-log/refclocks.log");
}
std::string PrivateChronyd::log() const { return readFile(dir_.file("chronyd.log")); }

}  // namespace chronytest
