// Which instance the host follows: the ranking of instances and the
// hysteresis that keeps a selection from flapping.  Pure logic: the caller
// gives the candidates and the time, so it can be driven by a test clock.
//
// Ranking, best first, field by field:
//   1. clock state        LOCKED, HOLDOVER, FREERUN, none
//   2. priority1          of the grandmaster (parent data set), lower wins
//   3. clockClass         of the grandmaster, lower wins
//   4. clockAccuracy      of the grandmaster, lower wins
//   5. offsetScaledLogVariance  of the grandmaster, lower wins
//   6. priority2          of the grandmaster, lower wins
//   7. stepsRemoved       lower wins
//   8. offset spread      standard deviation of the last 16 offsets, lower
//                         wins; fewer than 2 samples rank last
// A candidate may be selected while its port is SLAVE or its clock state is
// LOCKED or HOLDOVER.
//
// Switching: with no selection, or a selection that may no longer be
// selected, the best candidate is taken at once; so is a LOCKED one when the
// selected instance has left LOCKED, and a better one of another clock state
// or clockClass.  A better challenger of the same clock state and clockClass
// takes over only once it has ranked better for the hold time without a
// break; where only the spread differs, better means at least 20 % lower.
#ifndef MARLET_TOOLS_REFERENCE_HOST_SELECTION_H
#define MARLET_TOOLS_REFERENCE_HOST_SELECTION_H

#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace refhost {

enum class ClockState { locked, holdover, freerun, none };

// "LOCKED", "HOLDOVER", "FREERUN"; anything else is none.
ClockState clockStateFromName(const std::string& name);
const char* clockStateName(ClockState state);

// The numbers rank worst while unknown.
struct Candidate {
    std::string label;  // "#1 eth0"
    bool slave = false;
    ClockState state = ClockState::none;
    int priority1 = 255;
    int clockClass = 255;
    int clockAccuracy = 255;
    int offsetScaledLogVariance = 0xFFFF;
    int priority2 = 255;
    int stepsRemoved = 0xFFFF;
    std::optional<double> spreadNs;
};

// The standard deviation of the offsets; none for fewer than two.
std::optional<double> offsetSpread(const std::vector<long long>& offsetsNs);

class Selector {
public:
    using Clock = std::chrono::steady_clock;

    struct Decision {
        int selected = -1;  // index into the candidates, -1 for none
        bool changed = false;
        std::string reason;  // why this selection; set when it changed
    };

    // The default hold time, and the range a configuration may give.
    static constexpr double defaultHoldSeconds = 10.0;
    static constexpr double minimumHoldSeconds = 0.0;
    static constexpr double maximumHoldSeconds = 3600.0;
    // Where only the spread differs, a challenger's must be this much lower.
    static constexpr double spreadMargin = 0.2;

    explicit Selector(double holdSeconds = defaultHoldSeconds);

    // `wallTime` names `now` in the reasons ("12:00:01.2").
    Decision update(const std::vector<Candidate>& candidates, Clock::time_point now,
                    const std::string& wallTime);

    const std::string& selectedLabel() const { return selected_; }
    const std::string& reason() const { return reason_; }
    int changes() const { return changes_; }

private:
    struct Seen {
        ClockState state = ClockState::none;
        std::string since;  // wall time of the change to that state
    };
    void noteStates(const std::vector<Candidate>& candidates, const std::string& wallTime);
    std::string whyNotKept(const Candidate& current) const;
    Decision take(const std::vector<Candidate>& candidates, int index, const std::string& reason);

    Clock::duration hold_;
    std::string selected_;
    std::string reason_;
    int changes_ = 0;
    std::string challenger_;
    Clock::time_point challengerSince_{};
    std::map<std::string, Seen> seen_;
};

// Negative when a ranks better than b, positive when worse, 0 for equal;
// the spread counts as better only by the margin.
int compareCandidates(const Candidate& a, const Candidate& b);
// The first field in which a and b differ, as "priority1 127 < 128"; empty
// when none does.
std::string rankingDifference(const Candidate& a, const Candidate& b);

}  // namespace refhost

#endif
