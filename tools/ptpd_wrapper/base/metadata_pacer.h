// Which of an engine's metadata texts go to the host, and when.  A text
// that differs from the last one sent in a fact (the port state, the
// grandmaster and what it announces of its quality and time, the clock
// state, a stall) goes at once; one that differs only elsewhere (the path
// delay, a counter, the wording of a reason) at most once a second, the
// latest one winning (ReportPacer).  Each text sent costs the host an
// updateMetaData and the two selection queries, and the daemon two status
// writes, so texts that change with every measurement would cost that at
// the Sync rate.
#ifndef MARLET_TOOLS_PTPD_WRAPPER_BASE_METADATA_PACER_H
#define MARLET_TOOLS_PTPD_WRAPPER_BASE_METADATA_PACER_H

#include <optional>
#include <string>

#include "tools/ptpd_wrapper/base/report_pacer.h"

namespace ptpd {

// Whether two metadata texts differ in a fact.  Texts that are not JSON
// objects differ in a fact when they differ at all.
bool metaDataFactsDiffer(const std::string& a, const std::string& b);

class MetaDataPacer {
public:
    using Clock = ReportPacer::Clock;

    // The engine's latest text at now: the text to send now, or none
    // (the text last sent again, or a change held back until due).
    std::optional<std::string> offer(const std::string& json, Clock::time_point now);
    // The held-back text once its time has come.
    std::optional<std::string> due(Clock::time_point now);
    // When due() gives the held-back text; none when nothing is held.
    std::optional<Clock::time_point> nextDue() const { return pacer_.nextDue(); }

private:
    ReportPacer pacer_;
    std::optional<std::string> lastSent_;
    std::string held_;
};

}  // namespace ptpd

#endif
