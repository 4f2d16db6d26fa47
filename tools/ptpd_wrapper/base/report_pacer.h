// When a changed report goes out: a change of a fact at once, any other
// change at most once per period, the latest one winning.  A change held
// back goes out when the period since the last send has passed, so none
// waits longer than one period.  The caller gives the time, so the rule
// runs against any clock.
#ifndef MARLET_TOOLS_PTPD_WRAPPER_BASE_REPORT_PACER_H
#define MARLET_TOOLS_PTPD_WRAPPER_BASE_REPORT_PACER_H

#include <chrono>
#include <optional>

namespace ptpd {

// The period between two sends of changes that are no facts.
constexpr std::chrono::seconds reportPeriod{1};

class ReportPacer {
public:
    using Clock = std::chrono::steady_clock;

    explicit ReportPacer(Clock::duration period = reportPeriod) : period_(period) {}

    // A change at now: true when it goes out now (and counts as sent),
    // false when it is held back until due() says so.  The first change
    // always goes out.
    bool offer(bool fact, Clock::time_point now);
    // True once when a held-back change is due; it then counts as sent.
    bool due(Clock::time_point now);
    // When the held-back change goes out; none when nothing is held back.
    std::optional<Clock::time_point> nextDue() const;
    bool holding() const { return holding_; }
    // Forgets a held-back change (a later send covered it).
    void drop() { holding_ = false; }

private:
    void sent(Clock::time_point now);

    Clock::duration period_;
    std::optional<Clock::time_point> lastSent_;
    bool holding_ = false;
};

}  // namespace ptpd

#endif
