// The ranking of instances and the hysteresis of the host's selection.
#include "tools/reference_host/selection.h"

#include <cmath>
#include <cstdio>

namespace refhost {
namespace {

struct Field {
    const char* name;
    int a;
    int b;
};

// The grandmaster's fields in IEEE 1588's comparison order, after the clock
// state.
std::vector<Field> fieldsOf(const Candidate& a, const Candidate& b) {
    return {{"clock state", static_cast<int>(a.state), static_cast<int>(b.state)},
            {"priority1", a.priority1, b.priority1},
            {"clockClass", a.clockClass, b.clockClass},
            {"clockAccuracy", a.clockAccuracy, b.clockAccuracy},
            {"offsetScaledLogVariance", a.offsetScaledLogVariance, b.offsetScaledLogVariance},
            {"priority2", a.priority2, b.priority2},
            {"stepsRemoved", a.stepsRemoved, b.stepsRemoved}};
}

// Negative when a's spread is lower by the margin, positive when b's is.
int compareSpread(const std::optional<double>& a, const std::optional<double>& b) {
    if (a.has_value() != b.has_value()) return a.has_value() ? -1 : 1;
    if (!a) return 0;
    const double keep = 1.0 - Selector::spreadMargin;
    if (*a <= *b * keep && *a < *b) return -1;
    if (*b <= *a * keep && *b < *a) return 1;
    return 0;
}

std::string spreadText(const std::optional<double>& spread) {
    if (!spread) return "none";
    char text[32];
    std::snprintf(text, sizeof text, "%.0f ns", *spread);
    return text;
}

std::string seconds(Selector::Clock::duration d) {
    char text[32];
    std::snprintf(text, sizeof text, "%g s", std::chrono::duration<double>(d).count());
    return text;
}

bool eligible(const Candidate& c) {
    return c.slave || c.state == ClockState::locked || c.state == ClockState::holdover;
}

}  // namespace

ClockState clockStateFromName(const std::string& name) {
    if (name == "LOCKED") return ClockState::locked;
    if (name == "HOLDOVER") return ClockState::holdover;
    if (name == "FREERUN") return ClockState::freerun;
    return ClockState::none;
}

const char* clockStateName(ClockState state) {
    switch (state) {
    case ClockState::locked:
        return "LOCKED";
    case ClockState::holdover:
        return "HOLDOVER";
    case ClockState::freerun:
        return "FREERUN";
    case ClockState::none:
        break;
    }
    return "no clock state";
}

std::optional<double> offsetSpread(const std::vector<long long>& offsetsNs) {
    if (offsetsNs.size() < 2) return std::nullopt;
    double mean = 0.0;
    for (long long offset : offsetsNs) mean += static_cast<double>(offset);
    mean /= static_cast<double>(offsetsNs.size());
    double squares = 0.0;
    for (long long offset : offsetsNs) {
        const double d = static_cast<double>(offset) - mean;
        squares += d * d;
    }
    return std::sqrt(squares / static_cast<double>(offsetsNs.size()));
}

int compareCandidates(const Candidate& a, const Candidate& b) {
    for (const Field& field : fieldsOf(a, b)) {
        if (field.a != field.b) return field.a < field.b ? -1 : 1;
    }
    return compareSpread(a.spreadNs, b.spreadNs);
}

std::string rankingDifference(const Candidate& a, const Candidate& b) {
    if (a.state != b.state) {
        return std::string(clockStateName(a.state)) + " before " + clockStateName(b.state);
    }
    for (const Field& field : fieldsOf(a, b)) {
        if (field.a == field.b) continue;
        return std::string(field.name) + " " + std::to_string(field.a) +
               (field.a < field.b ? " < " : " > ") + std::to_string(field.b);
    }
    if (compareSpread(a.spreadNs, b.spreadNs) == 0) return "";
    return "offset spread " + spreadText(a.spreadNs) + " against " + spreadText(b.spreadNs);
}

Selector::Selector(double holdSeconds)
    : hold_(
          std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(holdSeconds))) {
}

void Selector::noteStates(const std::vector<Candidate>& candidates, const std::string& wallTime) {
    for (const Candidate& c : candidates) {
        auto found = seen_.find(c.label);
        if (found != seen_.end() && found->second.state == c.state) continue;
        seen_[c.label] = Seen{c.state, wallTime};
    }
}

// "#1 eth0 in HOLDOVER since 12:00:01.2"
std::string Selector::whyNotKept(const Candidate& current) const {
    std::string text = current.label + " in " + clockStateName(current.state);
    auto found = seen_.find(current.label);
    if (found != seen_.end() && !found->second.since.empty())
        text += " since " + found->second.since;
    return text;
}

Selector::Decision Selector::take(const std::vector<Candidate>& candidates, int index,
                                  const std::string& reason) {
    Decision decision;
    decision.selected = index;
    decision.changed = true;
    selected_ = index >= 0 ? candidates[index].label : "";
    reason_ = (index >= 0 ? selected_ + " selected: " : std::string("none selected: ")) + reason;
    decision.reason = reason_;
    challenger_.clear();
    ++changes_;
    return decision;
}

Selector::Decision Selector::update(const std::vector<Candidate>& candidates, Clock::time_point now,
                                    const std::string& wallTime) {
    noteStates(candidates, wallTime);
    int current = -1;
    int best = -1;
    const Candidate* previous = nullptr;
    for (int i = 0; i < static_cast<int>(candidates.size()); ++i) {
        const Candidate& c = candidates[i];
        if (c.label == selected_) previous = &c;
        if (!eligible(c)) continue;
        if (c.label == selected_) current = i;
        if (best < 0 || compareCandidates(c, candidates[best]) < 0) best = i;
    }
    if (current < 0) {
        if (best < 0 && selected_.empty()) return Decision{};
        const std::string why = previous != nullptr ? whyNotKept(*previous)
                                : selected_.empty() ? "the first selection"
                                                    : selected_ + " is gone";
        if (best < 0) return take(candidates, -1, why);
        return take(candidates, best, why);
    }
    Decision keep;
    keep.selected = current;
    const Candidate& held = candidates[current];
    if (best == current || compareCandidates(candidates[best], held) >= 0) {
        challenger_.clear();
        return keep;
    }
    const Candidate& better = candidates[best];
    if (held.state != ClockState::locked && better.state == ClockState::locked) {
        return take(candidates, best, whyNotKept(held));
    }
    const std::string difference = rankingDifference(better, held) + " of " + held.label;
    if (better.state != held.state || better.clockClass != held.clockClass) {
        return take(candidates, best, difference);
    }
    if (challenger_ != better.label) {
        challenger_ = better.label;
        challengerSince_ = now;
    }
    if (now - challengerSince_ < hold_) return keep;
    return take(candidates, best, difference + " for " + seconds(now - challengerSince_));
}

}  // namespace refhost
