// Delivering the engine's reports to the host from a thread of their own.
#include "tools/ptpd_wrapper/host_link.h"

#include <algorithm>
#include <cstdio>

#include "marlet/trsubproc_client.h"
#include "tools/ptpd_wrapper/base/metadata_pacer.h"

namespace ptpd {
namespace {

using namespace std::chrono_literals;

constexpr auto reconnectInterval = 1s;
// The longest the host's selection goes unasked once it has metadata.
constexpr auto selectionInterval = 1s;
// Samples a slow host has not taken yet; older ones are dropped, since the
// host steers by the latest.
constexpr size_t queuedSampleLimit = 64;

std::optional<std::chrono::steady_clock::time_point> earliest(
    std::optional<std::chrono::steady_clock::time_point> a,
    std::optional<std::chrono::steady_clock::time_point> b) {
    if (!a) return b;
    if (!b) return a;
    return std::min(*a, *b);
}

double secondsSince(std::chrono::steady_clock::time_point moment) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - moment).count();
}

void say(const std::optional<std::string>& line) {
    if (line) std::fprintf(stderr, "%s\n", line->c_str());
}

}  // namespace

HostLink::HostLink(Settings settings, SelectionListener listener, std::atomic<bool>& stopDaemon)
    : settings_(std::move(settings)),
      listener_(std::move(listener)),
      stopDaemon_(stopDaemon),
      drops_(queuedSampleLimit) {
    thread_ = std::thread([this] { run(); });
}

HostLink::~HostLink() { stop(); }

void HostLink::stop() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stopping_ = true;
    }
    changed_.notify_all();
    if (thread_.joinable()) thread_.join();
    // What was dropped since the last line is said before the daemon ends.
    std::lock_guard<std::mutex> lock(mutex_);
    say(drops_.lastLine());
}

bool HostLink::connected() {
    std::lock_guard<std::mutex> lock(mutex_);
    return connected_ && !unreachable_ && !gaveUp_.load();
}

void HostLink::postQuality(const QualityReport& quality) {
    std::lock_guard<std::mutex> lock(mutex_);
    latestQuality_ = quality;
    if (connected_) replaceOrQueue({Report::Kind::quality, quality, {}, {}});
    changed_.notify_all();
}

// A drop is said on the poster's thread: the link's own may be held in a
// host call for as long as the drops go on.  The link's thread is woken
// after the lock is released, so that it does not wake only to wait for it.
void HostLink::postOffset(const OffsetSample& sample) {
    std::optional<std::string> line;
    bool queued = false;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (connected_) {
            queue_.push_back({Report::Kind::offset, {}, sample, {}});
            if (queuedSamples() > queuedSampleLimit) {
                queue_.erase(std::find_if(queue_.begin(), queue_.end(), isSample));
                countDropped(SampleDrops::Cause::mailboxFull, 1);
            }
            queued = true;
        } else {
            countDropped(SampleDrops::Cause::hostUnreachable, 1);
        }
        line = drops_.lineDue(Clock::now());
    }
    if (queued) changed_.notify_one();
    say(line);
}

size_t HostLink::queuedSamples() const {
    return static_cast<size_t>(std::count_if(queue_.begin(), queue_.end(), isSample));
}

void HostLink::countDropped(SampleDrops::Cause cause, uint64_t samples) {
    drops_.count(cause, samples);
    samplesDropped_.store(drops_.total());
}

// A total that grew after the last line is said once its interval is over,
// also when no more samples come to say it.
void HostLink::sayDueDrops(std::unique_lock<std::mutex>& lock) {
    const std::optional<std::string> line = drops_.lineDue(Clock::now());
    if (!line) return;
    lock.unlock();
    say(line);
    lock.lock();
}

bool HostLink::isSample(const Report& report) { return report.kind == Report::Kind::offset; }

// Built member by member: GCC 12 at -O2 and above takes the braced form's
// empty QualityReport for an uninitialized string (-Wmaybe-uninitialized).
HostLink::Report HostLink::metaDataReport(const std::string& json) {
    Report report{};
    report.kind = Report::Kind::metaData;
    report.json = json;
    return report;
}

void HostLink::postMetaData(const std::string& json) {
    std::lock_guard<std::mutex> lock(mutex_);
    latestMetaData_ = json;
    if (connected_) replaceOrQueue(metaDataReport(json));
    changed_.notify_all();
}

// A quality or metadata not yet delivered is superseded in its place, so a
// slow host is not handed a backlog of stale states.
void HostLink::replaceOrQueue(Report report) {
    for (Report& queued : queue_) {
        if (queued.kind == report.kind) {
            queued = std::move(report);
            return;
        }
    }
    queue_.push_back(std::move(report));
}

void HostLink::run() {
    std::unique_lock<std::mutex> lock(mutex_);
    while (!stopping_) {
        sayDueDrops(lock);
        if (connected_) {
            runConnected(lock);
        } else {
            runDisconnected(lock);
        }
    }
}

void HostLink::runConnected(std::unique_lock<std::mutex>& lock) {
    const auto hasWork = [this] { return stopping_ || !queue_.empty(); };
    const std::optional<Clock::time_point> askBy = nextSelection();
    const std::optional<Clock::time_point> wakeBy = earliest(askBy, drops_.nextLine());
    if (wakeBy) {
        changed_.wait_until(lock, *wakeBy, hasWork);
    } else {
        changed_.wait(lock, hasWork);
    }
    if (stopping_) return;
    const bool askDue = askBy && Clock::now() >= *askBy;
    if (queue_.empty() && !askDue) return;  // woken to say the drops
    // Asked when its time has come even while reports keep coming.
    const bool reportWaits = !queue_.empty() && !askDue;
    Report report{};
    if (reportWaits) {
        report = std::move(queue_.front());
        queue_.pop_front();
    }
    lock.unlock();
    const auto began = Clock::now();
    const bool reached = reportWaits ? deliver(report) : askSelection();
    lock.lock();
    if (reached) {
        noteReached();
    } else {
        noteLost(began, reportWaits && report.kind == Report::Kind::offset);
    }
}

void HostLink::runDisconnected(std::unique_lock<std::mutex>& lock) {
    if (lastAttempt_) {
        const auto next = *lastAttempt_ + reconnectInterval;
        if (changed_.wait_until(lock, next, [this] { return stopping_; })) return;
    }
    lastAttempt_ = Clock::now();
    lock.unlock();
    const bool connected = reconnect();
    lock.lock();
    if (connected) {
        connected_ = true;
        queueLatest();
    } else if (pastLimit()) {
        giveUp();
    }
}

void HostLink::giveUp() {
    std::fprintf(stderr, "ptpd_wrapper: host unreachable for %.0f s; giving up\n",
                 secondsSince(unreachableSince_));
    gaveUp_ = true;
    stopping_ = true;
    stopDaemon_.store(true);
}

// The client's way back from a broken connection.
bool HostLink::reconnect() {
    trsubprocClient_finalize();
    return trsubprocClient_initialize(settings_.instID.c_str(), settings_.rpcServerInst.c_str()) ==
           0;
}

// The latest quality and metadata first, then whatever came since.
void HostLink::queueLatest() {
    if (latestMetaData_) queue_.push_front(metaDataReport(*latestMetaData_));
    if (latestQuality_) queue_.push_front({Report::Kind::quality, *latestQuality_, {}, {}});
}

// False when the connection was lost on the way.
bool HostLink::deliver(const Report& report) {
    switch (report.kind) {
    case Report::Kind::quality:
        return counted(relay_.setTRQuality(report.quality), &qualityReports_) !=
               CallOutcome::connectionLost;
    case Report::Kind::offset:
        return counted(relay_.adjustTime(report.sample), &samplesRelayed_) !=
               CallOutcome::connectionLost;
    case Report::Kind::metaData:
        break;
    }
    const CallOutcome updated = counted(relay_.updateMetaData(report.json), &metaDataUpdates_);
    if (updated == CallOutcome::connectionLost) return false;
    // The host may select anew for a fact (a port state, a grandmaster, a
    // clock class): the selection is asked at once.  A paced change (the
    // path delay, say, once a second) leaves it to the second's question.
    const bool fact = !deliveredMetaData_ || metaDataFactsDiffer(*deliveredMetaData_, report.json);
    if (updated == CallOutcome::done) deliveredMetaData_ = report.json;
    return fact ? askSelection() : true;
}

// Whether the host selected this instance, and the selected metadata; false
// when the connection was lost on the way.
bool HostLink::askSelection() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        lastSelection_ = Clock::now();
    }
    HostSelection selection;
    bool selected = false;
    std::string selectedJson;
    const CallOutcome asked = counted(relay_.isSelected(&selected), &selectionCalls_);
    if (asked == CallOutcome::connectionLost) return false;
    if (asked == CallOutcome::done) selection.selected = selected;
    const CallOutcome fetched = counted(relay_.selectedMetaData(&selectedJson), &selectionCalls_);
    if (fetched == CallOutcome::connectionLost) return false;
    if (fetched == CallOutcome::done) selection.selectedMetaData = selectedJson;
    if (listener_) listener_(selection);
    return true;
}

std::optional<HostLink::Clock::time_point> HostLink::nextSelection() const {
    if (!lastSelection_) return std::nullopt;
    return *lastSelection_ + selectionInterval;
}

CallOutcome HostLink::counted(CallOutcome outcome, std::atomic<uint64_t>* taken) {
    if (outcome != CallOutcome::done) {
        ++failedCalls_;
    } else if (taken != nullptr) {
        ++*taken;
    }
    return outcome;
}

HostLink::CallCounts HostLink::callCounts() const {
    return {samplesRelayed_.load(),  qualityReports_.load(), failedCalls_.load(),
            metaDataUpdates_.load(), selectionCalls_.load(), samplesDropped_.load()};
}

// The samples waiting never reach the host, and the one whose call was
// lost counts with them: the host never confirmed it.
void HostLink::noteLost(Clock::time_point callBegan, bool sampleLost) {
    connected_ = false;
    countDropped(SampleDrops::Cause::hostUnreachable, queuedSamples() + (sampleLost ? 1 : 0));
    queue_.clear();
    if (unreachable_) {
        // A host that accepts connections but never answers.
        if (pastLimit()) giveUp();
    } else {
        unreachable_ = true;
        unreachableSince_ = callBegan;
        std::fprintf(stderr,
                     "ptpd_wrapper: host unreachable; reconnecting at most once a second, "
                     "giving up after %lld s\n",
                     static_cast<long long>(settings_.unreachableLimit.count()));
    }
}

void HostLink::noteReached() {
    if (!unreachable_) return;
    unreachable_ = false;
    std::fprintf(stderr, "ptpd_wrapper: host reachable again after %.1f s\n",
                 secondsSince(unreachableSince_));
}

bool HostLink::pastLimit() const {
    return Clock::now() - unreachableSince_ >= settings_.unreachableLimit;
}

}  // namespace ptpd
