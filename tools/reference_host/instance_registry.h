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
#include "tools/reference_host/selection.h"

struct TRInstance;

namespace refhost {

struct InstanceRecord {
    TRInstance** slot = nullptr;  // the host's instance slot; its address is the TR instance ID
    std::string label;            // "#1 eth0"
    std::string configuration;
    TRQuality quality = {-2.0, -2.0, -2.0};
    std::string metaData;
    std::string portState;  // as the metadata last gave it
    std::string engine;     // as the metadata last named it; empty until then
    bool reachedSlave = false;
    int64_t lastOffsetNs = 0;
    std::deque<long long> recentOffsetsNs;               // the last few, for the offset spread
    Candidate ranking;                                   // as the last metadata gave it
    std::string rankedGrandmaster;                       // whose offsets recentOffsetsNs holds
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

// The plug-in's failure report: every field of the quality -2.0.
bool isFailureReport(const TRQuality& q);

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
    // The instance the host follows, as the last reselect() left it (see
    // selection.h); null when none may be followed.
    const InstanceRecord* best() const { return selected_; }
    // Why best() is what it is, and how often the selection changed.
    const std::string& selectionReason() const { return selector_.reason(); }
    int selectionChanges() const { return selector_.changes(); }

    // Before the instances start; the metrics server may already read the
    // selection.
    void configureSelection(double holdSeconds) {
        std::lock_guard<std::mutex> lock(mutex_);
        selector_ = Selector(holdSeconds);
    }
    // With mutex() held: ranks the instances again; a change is logged and
    // recorded.
    void reselect();
    // With mutex() held: an offset sample and a metadata update of a record.
    static void noteOffset(InstanceRecord& record, int64_t offsetNs);
    static void noteMetaData(InstanceRecord& record);

private:
    std::deque<InstanceRecord> records_;
    std::mutex mutex_;
    Selector selector_;
    const InstanceRecord* selected_ = nullptr;
};

// How many of an instance's last offsets its spread is taken over.
constexpr size_t spreadSamples = 16;

}  // namespace refhost

#endif
