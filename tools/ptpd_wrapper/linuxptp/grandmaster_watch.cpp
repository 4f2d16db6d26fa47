// Following the grandmaster and noticing its loss.
#include "tools/ptpd_wrapper/linuxptp/grandmaster_watch.h"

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

}  // namespace ptpd::linuxptp
