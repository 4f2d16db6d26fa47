// Keeps the daemon's JSON status file (json_status.h) up to date: the
// engine's reports change the status in memory, and a thread of the
// writer's own replaces the file (writeFileAtomically) when something
// changed, at most once a second, so that a fast sync rate costs no more
// disk writes than a slow one.  The file is removed when the writer goes,
// unless another daemon has taken the path over meanwhile.
#ifndef MARLET_TOOLS_PTPD_WRAPPER_JSON_STATUS_WRITER_H
#define MARLET_TOOLS_PTPD_WRAPPER_JSON_STATUS_WRITER_H

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "tools/ptpd_wrapper/base/daemon_config.h"
#include "tools/ptpd_wrapper/base/engine.h"
#include "tools/ptpd_wrapper/base/json_status.h"
#include "tools/ptpd_wrapper/base/write_reporter.h"
#include "tools/ptpd_wrapper/host_link.h"

namespace ptpd {

class JsonStatusWriter {
public:
    // Writes the first status at once, then at most once a period (the
    // daemon's is jsonStatusPeriod; a test may ask for a shorter one).
    JsonStatusWriter(std::string path, JsonStatus initial,
                     std::chrono::milliseconds period = jsonStatusPeriod);
    ~JsonStatusWriter();
    JsonStatusWriter(const JsonStatusWriter&) = delete;
    JsonStatusWriter& operator=(const JsonStatusWriter&) = delete;

    const std::string& path() const { return path_; }

    // The host link's counts, read before each write.
    void countFrom(std::function<StatusCounters()> counters);

    void recordQuality(const QualityReport& quality);
    void recordOffset(const OffsetSample& sample);
    // The members the engines' metadata has in common: grandmasterIdentity,
    // clockClass, grandmasterClockAccuracy, stepsRemoved, meanPathDelayNs,
    // ptp4lRestarts, staleSamplesDropped, clockState with its reason and
    // stall, lastReason.  Members that are missing leave the status as it
    // was, but for stall: metadata with the port or clock state and no
    // stall says that nothing stalls any more.  lastReason stays once given.
    void recordMetaData(const std::string& json);
    void recordSelection(bool selected);
    void recordManagementSocket(const std::string& path);

private:
    void run();
    void writeNow(std::unique_lock<std::mutex>& lock);
    void change(const std::function<void(JsonStatus&)>& edit);

    const std::string path_;
    const std::chrono::milliseconds period_;
    std::mutex mutex_;
    std::condition_variable wake_;
    JsonStatus status_;
    // The wall time of the last sample, made text only when written.
    std::optional<int64_t> lastSampleWallNs_;
    std::function<StatusCounters()> counters_;
    bool changed_ = false;
    bool stopping_ = false;
    WriteReporter report_;
    std::thread thread_;
};

// The host link's counts as the status names them.
StatusCounters statusCountersOf(const HostLink::CallCounts& counts);

// The writer for this daemon in the configuration's run directory, or null
// (with one line on standard error) when the run directory is refused or
// cannot be made: the daemon then runs without a JSON status.
std::unique_ptr<JsonStatusWriter> openJsonStatus(const CommandLine& commandLine,
                                                 const DaemonConfig& config);

}  // namespace ptpd

#endif
