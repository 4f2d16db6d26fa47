// The daemon's calls into the host, through the plug-in's client functions.
// A failed call is logged and the daemon goes on; once the connection has
// broken no further calls are made, since the client never reconnects.
#ifndef MARLET_TOOLS_PTPD_WRAPPER_HOST_RELAY_H
#define MARLET_TOOLS_PTPD_WRAPPER_HOST_RELAY_H

#include <string>

#include "support/status/koerr_status.h"
#include "tools/ptpd_wrapper/engine.h"

namespace ptpd {

class HostRelay {
public:
    void setTRQuality(const QualityReport& quality);
    void adjustTime(const OffsetSample& sample);
    void updateMetaData(const std::string& json);
    // False when the call failed; the out-parameter is then unchanged.
    bool isSelected(bool* selected);
    bool selectedMetaData(std::string* json);

    bool connectionBroken() const { return broken_; }

private:
    bool callable() const { return !broken_; }
    // Logs a failure, releases the details; true when the call succeeded.
    bool finish(const char* call, koerr_Status* status);

    bool broken_ = false;
};

}  // namespace ptpd

#endif
