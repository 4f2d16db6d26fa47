// The daemon's status file: what the daemon last saw, one "name: value"
// line each, replaced whole at every update.  A value never spans lines:
// line breaks and other control characters in it are written as "\n",
// "\r", "\t" or "\xHH".
#ifndef MARLET_TOOLS_PTPD_WRAPPER_BASE_STATUS_FILE_H
#define MARLET_TOOLS_PTPD_WRAPPER_BASE_STATUS_FILE_H

#include <cstdint>
#include <string>

#include "tools/ptpd_wrapper/base/write_reporter.h"

namespace ptpd {

struct DaemonStatus {
    long pid = 0;
    std::string instID;
    std::string interface;
    std::string portState = "INITIALIZING";
    int64_t offsetFromMasterNs = 0;
    std::string metaData;
    std::string selectedByHost = "unknown";
    std::string selectedMetaData;
    std::string running = "yes";
};

class StatusFile {
public:
    explicit StatusFile(std::string path)
        : path_(std::move(path)), report_("status file " + path_) {}
    // Replaces the file whole (writeFileAtomically), so a reader never sees
    // half a file.  Says on standard error when writing starts to fail and
    // when it works again (WriteReporter).
    void write(const DaemonStatus& status);

private:
    std::string path_;
    WriteReporter report_;
};

}  // namespace ptpd

#endif
