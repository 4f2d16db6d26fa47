// The registry of the host's instances.
#include "tools/reference_host/instance_registry.h"

namespace refhost {
namespace {

// The slots live in the executable's data rather than on the heap: their
// addresses name the plug-in's sockets in the system-wide abstract
// namespace, and the load address of the program is randomized per run
// even where heap addresses are not (under a sanitizer's allocator).
const size_t maximumInstances = 64;
TRInstance* slots[maximumInstances];

// -1.0 and -2.0 carry no value; 0.0 is what a code outside the accuracy
// table gives (0xFE, "unknown", above all), not a perfect clock.
bool hasValue(double field) { return field > 0.0; }

// The plug-in gives a slave clock accuracy of -2.0 unless the port is SLAVE;
// a SLAVE port whose grandmaster announces an accuracy outside the table
// (stock ptp4l and ptpd masters announce 0xFE) still serves time.
bool isSlave(const TRQuality& q) { return q.slaveClockAccuracy != -2.0; }

// A known accuracy beats an unknown one, a smaller one a larger one.
bool better(const TRQuality& a, const TRQuality& b) {
    if (hasValue(a.slaveClockAccuracy) != hasValue(b.slaveClockAccuracy)) {
        return hasValue(a.slaveClockAccuracy);
    }
    if (a.slaveClockAccuracy != b.slaveClockAccuracy) {
        return a.slaveClockAccuracy < b.slaveClockAccuracy;
    }
    if (hasValue(a.deviation) != hasValue(b.deviation)) return hasValue(a.deviation);
    return a.deviation < b.deviation;
}

}  // namespace

InstanceRegistry& InstanceRegistry::get() {
    static InstanceRegistry registry;
    return registry;
}

InstanceRecord* InstanceRegistry::add(const std::string& label, const std::string& configuration) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (records_.size() == maximumInstances) return nullptr;
    records_.emplace_back();
    records_.back().slot = &slots[records_.size() - 1];
    records_.back().label = label;
    records_.back().configuration = configuration;
    return &records_.back();
}

InstanceRecord* InstanceRegistry::find(const void* trInstanceId) {
    for (InstanceRecord& record : records_) {
        if (static_cast<const void*>(record.slot) == trInstanceId) return &record;
    }
    return nullptr;
}

const InstanceRecord* InstanceRegistry::best() const {
    const InstanceRecord* chosen = nullptr;
    for (const InstanceRecord& record : records_) {
        if (!isSlave(record.quality)) continue;
        if (chosen == nullptr || better(record.quality, chosen->quality)) chosen = &record;
    }
    return chosen;
}

}  // namespace refhost
