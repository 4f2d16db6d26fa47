// A chronyd -x of a test's own (it never touches the system clock): its
// configuration, pid file, command socket and logs in the test's folder, no
// network port, one SOCK refclock as its only source; and its chronyc
// queries.
#ifndef MARLET_TESTS_TOOLS_REFERENCE_HOST_PRIVATE_CHRONYD_H
#define MARLET_TESTS_TOOLS_REFERENCE_HOST_PRIVATE_CHRONYD_H

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "tests/common/temporary_directory.h"
#include "tools/ptpd_wrapper/linuxptp/ptp4l_process.h"

namespace chronytest {

extern const char* const chronydPath;
extern const char* const chronycPath;

// The comma-separated fields of a line of chronyc -c.
std::vector<std::string> fieldsOf(const std::string& csvLine);

class PrivateChronyd {
public:
    // Its files go below dir, which must outlive it.
    explicit PrivateChronyd(const testsupport::TemporaryDirectory& dir);

    // Empty when chronyd can run here, else why not: chrony or its user
    // _chrony is missing.
    static std::string unavailableReason();
    // chronyd runs as _chrony: this opens dir to it and gives it the
    // folders it writes in, the command socket's with mode 0770 as chronyd
    // demands.  False, with the folder it could not give, when that fails.
    bool prepareFolders(std::string* failedFolder) const;

    // "filter 1": at one sample a second with poll 0 the default filter
    // would never fill.
    void start(const std::string& netns, const std::string& sampleSocket);
    void stop(std::chrono::seconds timeout);
    // Ends it if it still runs.
    void reset() { process_.reset(); }

    // chronyc -c's answer to command (sources, tracking, ...).
    std::string query(const std::string& command) const;
    // Whether chronyd selected the SOCK source ('*' in sources).
    bool sourceSelected() const;

    std::string commandSocket() const;
    std::string refclocksLogPath() const;
    std::string log() const;

private:
    const testsupport::TemporaryDirectory& dir_;
    std::optional<ptpd::linuxptp::Ptp4lProcess> process_;
};

}  // namespace chronytest

#endif
