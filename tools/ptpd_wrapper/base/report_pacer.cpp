// The pace of changed reports.
#include "tools/ptpd_wrapper/base/report_pacer.h"

namespace ptpd {

bool ReportPacer::offer(bool fact, Clock::time_point now) {
    if (fact || !lastSent_ || now - *lastSent_ >= period_) {
        sent(now);
        return true;
    }
    holding_ = true;
    return false;
}

bool ReportPacer::due(Clock::time_point now) {
    if (!holding_ || now < *nextDue()) return false;
    sent(now);
    return true;
}

std::optional<ReportPacer::Clock::time_point> ReportPacer::nextDue() const {
    if (!holding_) return std::nullopt;
    return *lastSent_ + period_;
}

void ReportPacer::sent(Clock::time_point now) {
    lastSent_ = now;
    holding_ = false;
}

}  // namespace ptpd
