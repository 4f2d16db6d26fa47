// Where the engine's reports go: to the host through the link, and into
// the status file.  The link's thread adds the host's selection answers,
// so the status is guarded by a lock of its own.
//
// The status file is replaced at once when a fact changes (the port state,
// a fact of the metadata (metaDataFactsDiffer), whether the host selected
// the instance, the end) and otherwise (the offset of the last sample, the
// rest of the metadata, the selected metadata) at most once a second
// (ReportPacer): the link asks the selection at least that often, which
// writes what was held back.
//
// The final reason is not posted to the link, whose mailbox ends with it:
// the daemon sends it itself once the link has stopped (finalReport), and
// the status file and the JSON status record it at once.
#ifndef MARLET_TOOLS_PTPD_WRAPPER_REPORTING_SINK_H
#define MARLET_TOOLS_PTPD_WRAPPER_REPORTING_SINK_H

#include <mutex>
#include <optional>
#include <string>

#include "tools/ptpd_wrapper/base/engine.h"
#include "tools/ptpd_wrapper/base/report_pacer.h"
#include "tools/ptpd_wrapper/base/status_file.h"
#include "tools/ptpd_wrapper/final_report.h"
#include "tools/ptpd_wrapper/host_link.h"
#include "tools/ptpd_wrapper/json_status_writer.h"

namespace ptpd {

class ReportingSink : public EngineSink {
public:
    ReportingSink(StatusFile& file, DaemonStatus status)
        : file_(file), status_(std::move(status)) {}

    // Set before the engine runs.
    void attach(HostLink& host) { host_ = &host; }
    // The JSON status, when the daemon keeps one; set before the engine runs.
    void attach(JsonStatusWriter* json) { json_ = json; }

    void reportQuality(const QualityReport& quality) override;
    void reportOffset(const OffsetSample& sample) override;
    void reportMetaData(const std::string& json) override;
    void reportFinalReason(const std::string& reason) override;
    void reportManagementSocket(const std::string& path) override;
    // The last report, once the engine has given its final reason.
    std::optional<FinalReport> finalReport();
    // What the host answered when asked for its selection.
    void recordSelection(const HostSelection& selection);
    // The last status, once the engine has ended.
    void recordStopped();

private:
    // Under the lock.
    void writeFile(bool fact);

    HostLink* host_ = nullptr;
    JsonStatusWriter* json_ = nullptr;
    StatusFile& file_;
    std::mutex mutex_;
    DaemonStatus status_;
    std::optional<QualityReport> lastQuality_;
    std::optional<FinalReport> final_;
    ReportPacer filePace_;
};

}  // namespace ptpd

#endif
