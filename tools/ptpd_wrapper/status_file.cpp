// Writing the status file.
#include "tools/ptpd_wrapper/status_file.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace ptpd {

void StatusFile::write(const DaemonStatus& status) {
    const std::string temporary = path_ + ".tmp";
    FILE* file = std::fopen(temporary.c_str(), "w");
    bool ok = file != nullptr;
    if (ok) {
        std::fprintf(file,
                     "pid: %ld\ninstID: %s\ninterface: %s\nportState: %s\n"
                     "offsetFromMasterNs: %lld\nmetaData: %s\nselectedByHost: %s\n"
                     "selectedMetaData: %s\nrunning: %s\n",
                     status.pid, status.instID.c_str(), status.interface.c_str(),
                     status.portState.c_str(), static_cast<long long>(status.offsetFromMasterNs),
                     status.metaData.c_str(), status.selectedByHost.c_str(),
                     status.selectedMetaData.c_str(), status.running.c_str());
        ok = std::fclose(file) == 0;
        ok = ok && std::rename(temporary.c_str(), path_.c_str()) == 0;
        if (!ok) std::remove(temporary.c_str());
    }
    if (!ok && !failureReported_) {
        std::fprintf(stderr, "ptpd_wrapper: cannot write status file %s: %s\n", path_.c_str(),
                     std::strerror(errno));
        failureReported_ = true;
    }
}

}  // namespace ptpd
