// Where the engine's reports go: to the host, and into the status file.
#ifndef MARLET_TOOLS_PTPD_WRAPPER_REPORTING_SINK_H
#define MARLET_TOOLS_PTPD_WRAPPER_REPORTING_SINK_H

#include "tools/ptpd_wrapper/engine.h"
#include "tools/ptpd_wrapper/host_relay.h"
#include "tools/ptpd_wrapper/status_file.h"

namespace ptpd {

class ReportingSink : public EngineSink {
public:
    ReportingSink(HostRelay& host, StatusFile& file, DaemonStatus& status)
        : host_(host), file_(file), status_(status) {}

    void reportQuality(const QualityReport& quality) override;
    void reportOffset(const OffsetSample& sample) override;
    // Metadata goes out once per announce interval; the daemon then also
    // asks whether the host selected it, and for the selected metadata.
    void reportMetaData(const std::string& json) override;

private:
    HostRelay& host_;
    StatusFile& file_;
    DaemonStatus& status_;
};

}  // namespace ptpd

#endif
