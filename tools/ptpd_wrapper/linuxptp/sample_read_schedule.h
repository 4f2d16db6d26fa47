// When the engine reads ptp4l's TIME_STATUS_NP while the port may measure.
//
// Woken by the packet tap, a read follows each message that completes a
// measurement.  ptp4l may not have processed the message yet when the tap
// sees it (both get the frame from the same receive path), so while the
// reading still shows the previous Sync the read is retried, first after
// the retry time and then after twice the wait before, up to a bound; then
// the schedule waits for the next message.  TIME_STATUS_NP holds only the
// last Sync, so a ptp4l held back longer than the bound would lose a
// measurement: the doubling lets the bound cover a whole Sync interval at
// the fastest rate with a handful of reads.
//
// A reading that shows a new Sync answers every message taken before it
// was asked for, so the engine takes all queued messages before each read:
// a message taken late would otherwise chase the next Sync, and the reads
// would fall one Sync behind for good.  Reads are paced (ReadPacer), so
// forged messages cost no more than a fixed poll.  Without a tap, the reads
// come at a fixed interval.
#ifndef MARLET_TOOLS_PTPD_WRAPPER_LINUXPTP_SAMPLE_READ_SCHEDULE_H
#define MARLET_TOOLS_PTPD_WRAPPER_LINUXPTP_SAMPLE_READ_SCHEDULE_H

#include <chrono>
#include <optional>

#include "tools/ptpd_wrapper/linuxptp/read_pacer.h"

namespace ptpd::linuxptp {

class SampleReadSchedule {
public:
    using Clock = std::chrono::steady_clock;

    // A read every interval, whatever arrives.
    static SampleReadSchedule everyInterval(Clock::duration interval);
    // A read on each message, retried after retry, 2 x retry, 4 x retry, ...
    // for up to chaseBound while it shows no new Sync; on average at most
    // one read per pace.
    static SampleReadSchedule onMessages(Clock::duration retry, Clock::duration chaseBound,
                                         Clock::duration pace, int burst);

    // The tap saw one or more messages that complete a measurement.
    void messageArrived(Clock::time_point now);
    // When the next read is due; none while waiting for a message.
    std::optional<Clock::time_point> nextRead() const;
    // A read was made at now; newSync when it showed a Sync not seen before.
    void readDone(Clock::time_point now, bool newSync);
    // From when a message would change anything (none: not before the next
    // read, which takes what is queued).  Until then the tap's messages may
    // wait in its queue (and the kernel drop what does not fit), so a flood
    // costs no more wake-ups than reads.
    std::optional<Clock::time_point> listenFrom() const;

private:
    SampleReadSchedule(bool woken, Clock::duration retry, Clock::duration chaseBound,
                       Clock::duration pace, int burst);

    bool woken_;
    Clock::duration retry_;  // the fixed interval, when not woken
    Clock::duration chaseBound_;
    ReadPacer pacer_;
    bool awaiting_ = false;   // a message's Sync not shown yet
    Clock::duration wait_{};  // before the next retry
    Clock::time_point nextTry_{};
    Clock::time_point giveUpAt_{};
};

}  // namespace ptpd::linuxptp

#endif
