// Where the engine's reports go: to the host through the link, and into
// the status file.  The link's thread adds the host's selection answers,
// so the status is guarded by a lock of its own.
#ifndef MARLET_TOOLS_PTPD_WRAPPER_REPORTING_SINK_H
#define MARLET_TOOLS_PTPD_WRAPPER_REPORTING_SINK_H

#include <mutex>

#include "tools/ptpd_wrapper/engine.h"
#include "tools/ptpd_wrapper/host_link.h"
#include "tools/ptpd_wrapper/json_status_writer.h"
#include "tools/ptpd_wrapper/status_file.h"

namespace ptpd {

class ReportingSink : public EngineSink {
public:
    ReportingSink(StatusFile& file, DaemonStatus status) : file_(file), status_(std::move(status)) {}

    // Set before the engine runs.
    void attach(HostLink& host) { host_ = &host; }
    // The JSON status, when the daemon keeps one; set before the engine runs.
    void attach(JsonStatusWriter* json) { json_ = json; }

    void reportQuality(const QualityReport& quality) override;
    void reportOffset(const OffsetSample& sample) override;
    void reportMetaData(const std::string& json) override;
    // What the host answered after a metadata update.
    void recordSelection(const HostSelection& selection);
    // The last status, once the engine has ended.
    void recordStopped();

private:
    HostLink* host_ = nullptr;
    JsonStatusWriter* json_ = nullptr;
    StatusFile& file_;
    std::mutex mutex_;
    DaemonStatus status_;
};

}  // namespace ptpd

#endif
