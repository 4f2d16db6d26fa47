// The daemon's calls into the host, one at a time through the plug-in's
// client functions, each telling whether it reached the host.
#ifndef MARLET_TOOLS_PTPD_WRAPPER_HOST_RELAY_H
#define MARLET_TOOLS_PTPD_WRAPPER_HOST_RELAY_H

#include <string>

#include "marlet/koerr_status.h"
#include "tools/ptpd_wrapper/base/engine.h"

namespace ptpd {

enum class CallOutcome {
    done,            // the host took the call
    refused,         // the host answered with an error of its own
    connectionLost,  // no answer: the connection is broken until reconnected
};

class HostRelay {
public:
    CallOutcome setTRQuality(const QualityReport& quality);
    CallOutcome adjustTime(const OffsetSample& sample);
    CallOutcome updateMetaData(const std::string& json);
    // The answer is set only when the call is done.
    CallOutcome isSelected(bool* selected);
    CallOutcome selectedMetaData(std::string* json);
};

}  // namespace ptpd

#endif
