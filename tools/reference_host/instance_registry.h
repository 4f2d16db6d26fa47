// The host's instances and what it has learnt of each through the host
// functions; the selection of the best time reference is made here.
#ifndef MARLET_TOOLS_REFERENCE_HOST_INSTANCE_REGISTRY_H
#define MARLET_TOOLS_REFERENCE_HOST_INSTANCE_REGISTRY_H

#include <chrono>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>

#include "marlet/host_api.h"

struct TRInstance;

namespace refhost {

struct InstanceRecord {
    TRInstance** slot = nullptr;  // the host's instance slot; its address is the TR instance ID
    std::string label;           // "#1 eth0"
    std::string configuration;
    TRQuality quality = {-2.0, -2.0, -2.0};
    std::string metaData;
    std::string portState;       // as the metadata last gave it
    std::string engine;          // as the metadata last named it; empty until then
    bool reachedSlave = false;
    int64_t lastOffsetNs = 0;
    std::chrono::steady_clock::time_point lastSampleAt;  // of the last adjustTime
    int qualityReports = 0;
    int failureReports = 0;
    int adjustments = 0;
    int metaDataUpdates = 0;
    int selectionQueries = 0;
    int metaDataQueries = 0;
    bool started = false;            // the host's view: started and not yet stopped
    int restarts = 0;                // by the host, after its daemon ended
    bool restartsAbandoned = false;  // the restart limit was reached
};

class InstanceRegistry {
public:
    static InstanceRegistry& get();

    // Records are added before any instance is initialized and never
    // removed, so every slot keeps its address for the host's lifetime.
    // Null when all slots are taken.
    InstanceRecord* add(const std::string& label, const std::string& configuration);
    std::deque<InstanceRecord>& records() { return records_; }

    std::mutex& mutex() { return mutex_; }
    // Both with mutex() held.  Null for an unknown TR instance ID.
    InstanceRecord* find(const void* trInstanceId);
    // The instance with the best quality among those whose port is SLAVE:
    // a known slave clock accuracy before an unknown one, the smallest
    // accuracy, then the smallest deviation; null when no port is SLAVE.
    const InstanceRecord* best() const;

private:
    std::deque<InstanceRecord> records_;
    std::mutex mutex_;
};

}  // namespace refhost

#endif
