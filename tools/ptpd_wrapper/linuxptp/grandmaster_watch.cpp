// Following the grandmaster and noticing its loss.
#include "tools/ptpd_wrapper/linuxptp/grandmaster_watch.h"

#include <cstdio>
#include <ctime>

namespace ptpd::linuxptp {

namespace {

constexpr uint8_t uncalibratedState = 8;
constexpr uint8_t slaveState = 9;

}  // namespace

void GrandmasterWatch::observe(uint8_t portState, const ParentDataSet& parent,
                               const DefaultDataSet& own, int64_t nowNs) {
    bool following = (portState == uncalibratedState || portState == slaveState) &&
                     parent.grandmasterIdentity != own.clockIdentity;
    if (!following) {
        if (followed_) lost_ = LostGrandmaster{*followed_, nowNs};
        followed_.reset();
        return;
    }
    if (!followed_ || followed_->identity != parent.grandmasterIdentity) {
        followed_ = FollowedGrandmaster{parent.grandmasterIdentity, 0, std::nullopt, 0};
    }
    followed_->clockClass = parent.grandmasterQuality.clockClass;
    lost_.reset();
}

void GrandmasterWatch::sampleRelayed(const OffsetSample& sample) {
    if (!followed_) return;
    followed_->lastSampleNs = sample.tkNanos;
    followed_->lastOffsetNs = sample.tkNanos - sample.trNanos;
}

std::string formatUtc(int64_t nanosecondsSinceEpoch) {
    int64_t seconds = nanosecondsSinceEpoch / 1'000'000'000;
    int64_t nanoseconds = nanosecondsSinceEpoch % 1'000'000'000;
    if (nanoseconds < 0) {
        nanoseconds += 1'000'000'000;
        --seconds;
    }
    std::time_t whole = static_cast<std::time_t>(seconds);
    std::tm parts{};
    gmtime_r(&whole, &parts);
    char text[48];
    std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d.%09lldZ", parts.tm_year + 1900,
                  parts.tm_mon + 1, parts.tm_mday, parts.tm_hour, parts.tm_min, parts.tm_sec,
                  static_cast<long long>(nanoseconds));
    return text;
}

}  // namespace ptpd::linuxptp
