// Samples the host link could not deliver, counted by why, and when to say
// so on standard error: the first drop at once, then the running total at
// most once per interval and only when it grew, so that a host that falls
// behind for minutes costs one line per interval, not one per sample.
// Plain state with the time given by the caller; the link guards it.
#ifndef MARLET_TOOLS_PTPD_WRAPPER_SAMPLE_DROPS_H
#define MARLET_TOOLS_PTPD_WRAPPER_SAMPLE_DROPS_H

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

namespace ptpd {

class SampleDrops {
public:
    using Clock = std::chrono::steady_clock;
    enum class Cause {
        mailboxFull,      // the oldest waiting sample, pushed out by a new one
        hostUnreachable,  // posted, queued or in a call while the connection was lost
    };
    static constexpr std::chrono::seconds lineInterval{10};

    // mailboxLimit is only named in the line.
    explicit SampleDrops(size_t mailboxLimit) : mailboxLimit_(mailboxLimit) {}

    void count(Cause cause, uint64_t samples = 1);
    uint64_t total() const { return beyondMailbox_ + whileUnreachable_; }

    // The line to print at now, if the total grew since the last one and
    // the interval since it has passed (or none was printed yet); it then
    // counts as printed.
    std::optional<std::string> lineDue(Clock::time_point now);
    // When a grown total may next be printed; none while all is said.
    std::optional<Clock::time_point> nextLine() const;
    // The total not yet said, whatever the interval: for the link's end.
    std::optional<std::string> lastLine();

private:
    std::string line();

    const size_t mailboxLimit_;
    uint64_t beyondMailbox_ = 0;
    uint64_t whileUnreachable_ = 0;
    uint64_t said_ = 0;  // the total the last line gave
    std::optional<Clock::time_point> saidAt_;
};

}  // namespace ptpd

#endif
