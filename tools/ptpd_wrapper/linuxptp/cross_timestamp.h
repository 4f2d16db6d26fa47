// Moving times from a PTP hardware clock (PHC) to the system clock: the PHC
// and the system clock are compared now and then (a cross time stamp), and
// a PHC time is mapped through the latest comparison, corrected for the
// rate difference the comparisons show.  The source of comparisons is an
// interface, so that a simulated PHC can stand in for a device.
#ifndef MARLET_TOOLS_PTPD_WRAPPER_LINUXPTP_CROSS_TIMESTAMP_H
#define MARLET_TOOLS_PTPD_WRAPPER_LINUXPTP_CROSS_TIMESTAMP_H

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace ptpd::linuxptp {

// One comparison: the system clock (CLOCK_REALTIME) read just before and
// just after the PHC.  A precise cross time stamp has before == after.
struct CrossReading {
    int64_t systemBeforeNs = 0;
    int64_t phcNs = 0;
    int64_t systemAfterNs = 0;

    int64_t windowNs() const { return systemAfterNs - systemBeforeNs; }
    // The system clock at the PHC's reading, taken as the window's middle.
    int64_t systemNs() const { return systemBeforeNs + windowNs() / 2; }
};

class CrossTimestampError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class CrossTimestampSource {
public:
    virtual ~CrossTimestampSource() = default;
    // Several comparisons made one right after the other; throws
    // CrossTimestampError when the clock cannot be read.
    virtual std::vector<CrossReading> readings() = 0;
    // What the comparisons come from, for the metadata
    // ("PTP_SYS_OFFSET_PRECISE" for a device).
    virtual std::string method() const = 0;
};

// The comparison with the narrowest window, the one least disturbed by the
// reading process being preempted or the bus being busy (as phc2sys picks
// it); throws CrossTimestampError for an empty list or a negative window.
CrossReading narrowestReading(const std::vector<CrossReading>& readings);

// Comparisons whose best window is wider than this are refused: the PHC
// time they give could be off by half of it.
constexpr int64_t widestUsableWindowNs = 1'000'000;

// A PHC's rate against the system clock can differ by a few hundred ppm
// at most; a larger apparent difference between two comparisons means one
// of the clocks was stepped.
constexpr double largestRateDifference = 1e-3;

class PhcToSystemClock {
public:
    explicit PhcToSystemClock(CrossTimestampSource& source) : source_(source) {}

    // The system-clock time of the PHC time phcNs, through a comparison
    // made now.  Throws CrossTimestampError when the PHC cannot be read or
    // its best comparison is wider than widestUsableWindowNs.
    int64_t toSystem(int64_t phcNs);

    // System clock minus PHC, per nanosecond of PHC time, as last learnt.
    double rateDifference() const { return rate_; }

private:
    void learn(const CrossReading& reading);
    void restartAt(const CrossReading& reading);

    CrossTimestampSource& source_;
    std::optional<CrossReading> anchor_;  // the older end of the rate's span
    CrossReading latest_;
    double rate_ = 0;
    bool rateKnown_ = false;
};

}  // namespace ptpd::linuxptp

#endif
