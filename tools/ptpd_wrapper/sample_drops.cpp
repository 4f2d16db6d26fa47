// Counting the samples the host never got, and the rate of the line that
// says so.
#include "tools/ptpd_wrapper/sample_drops.h"

#include <cstdio>

namespace ptpd {

void SampleDrops::count(Cause cause, uint64_t samples) {
    (cause == Cause::mailboxFull ? beyondMailbox_ : whileUnreachable_) += samples;
}

std::optional<SampleDrops::Clock::time_point> SampleDrops::nextLine() const {
    if (total() == said_) return std::nullopt;
    if (!saidAt_) return Clock::time_point{};  // the first line, at once
    return *saidAt_ + lineInterval;
}

std::optional<std::string> SampleDrops::lineDue(Clock::time_point now) {
    const std::optional<Clock::time_point> next = nextLine();
    if (!next || now < *next) return std::nullopt;
    saidAt_ = now;
    return line();
}

std::optional<std::string> SampleDrops::lastLine() {
    if (total() == said_) return std::nullopt;
    return line();
}

std::string SampleDrops::line() {
    said_ = total();
    char text[200];
    std::snprintf(text, sizeof text,
                  "ptpd_wrapper: %llu sample(s) not delivered to the host so far (%llu beyond "
                  "the mailbox's %zu, %llu while the host was unreachable)",
                  static_cast<unsigned long long>(said_),
                  static_cast<unsigned long long>(beyondMailbox_), mailboxLimit_,
                  static_cast<unsigned long long>(whileUnreachable_));
    return text;
}

}  // namespace ptpd
