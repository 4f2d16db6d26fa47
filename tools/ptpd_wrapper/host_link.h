// The daemon's link to its host.  The engine's reports go into a small
// mailbox and a thread of the link's own delivers them, so that a host that
// answers slowly or not at all never holds up the measurements behind the
// client's 5 s time-outs.
//
// A call that finds the connection broken makes the host unreachable: the
// mailbox is emptied (samples of that time are dropped), and the link
// reconnects (finalize, then a new initialize) at most once a second.  Once
// a call goes through again the host first gets the latest quality and
// metadata, since what was lost may have been a change.  Every sample the
// host never got (beyond the mailbox's limit, or while it was unreachable)
// is counted and said on standard error (sample_drops.h).  Each change of
// state is logged once.  A host unreachable for longer than the limit makes
// the link give up and ask the daemon to stop.
//
// The host's selection (isSelected, getSelectedMetaData) is asked after
// each metadata update that changes a fact (metaDataFactsDiffer: the first
// update, a port state, a grandmaster...), and once the first update went
// through, at least once a second besides: the engines send metadata only
// when it changes, and the daemon learns of the host's choice within a
// second all the same.
#ifndef MARLET_TOOLS_PTPD_WRAPPER_HOST_LINK_H
#define MARLET_TOOLS_PTPD_WRAPPER_HOST_LINK_H

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "tools/ptpd_wrapper/base/engine.h"
#include "tools/ptpd_wrapper/host_relay.h"
#include "tools/ptpd_wrapper/sample_drops.h"

namespace ptpd {

// What the host said about its selection; a value is missing when its
// query failed.
struct HostSelection {
    std::optional<bool> selected;
    std::optional<std::string> selectedMetaData;
};

class HostLink {
public:
    struct Settings {
        std::string instID;  // the two values the client connects with
        std::string rpcServerInst;
        std::chrono::seconds unreachableLimit{30};
    };
    using SelectionListener = std::function<void(const HostSelection&)>;

    // The client must be initialized.  The listener runs on the link's
    // thread; stopDaemon is set when the link gives up.
    HostLink(Settings settings, SelectionListener listener, std::atomic<bool>& stopDaemon);
    ~HostLink();
    HostLink(const HostLink&) = delete;
    HostLink& operator=(const HostLink&) = delete;

    void postQuality(const QualityReport& quality);
    void postOffset(const OffsetSample& sample);
    void postMetaData(const std::string& json);

    // Ends the delivery thread; a call in progress runs to its end first.
    // Drops not said yet are said then.
    void stop();
    bool gaveUp() const { return gaveUp_.load(); }
    // Whether the client holds a connection the last call went through on
    // (or none was made yet); false while the link is reconnecting.
    bool connected();

    // Calls so far: samples, quality reports, metadata updates and
    // selection queries (isSelected and getSelectedMetaData, one each) the
    // host took, and calls it refused or that were lost on the way; and
    // the samples it never got: pushed out of the mailbox, posted or
    // waiting while it was unreachable, or in the call that was lost.
    // Safe from any thread.
    struct CallCounts {
        uint64_t samplesRelayed = 0;
        uint64_t qualityReports = 0;
        uint64_t failedCalls = 0;
        uint64_t metaDataUpdates = 0;
        uint64_t selectionCalls = 0;
        uint64_t samplesDropped = 0;
    };
    CallCounts callCounts() const;

private:
    struct Report {
        enum class Kind { quality, offset, metaData } kind;
        QualityReport quality;
        OffsetSample sample;
        std::string json;
    };
    using Clock = std::chrono::steady_clock;
    static Report metaDataReport(const std::string& json);
    static bool isSample(const Report& report);

    void run();
    void runDisconnected(std::unique_lock<std::mutex>& lock);
    void runConnected(std::unique_lock<std::mutex>& lock);
    bool reconnect();
    bool deliver(const Report& report);
    bool askSelection();
    std::optional<Clock::time_point> nextSelection() const;
    CallOutcome counted(CallOutcome outcome, std::atomic<uint64_t>* taken);
    void queueLatest();
    void replaceOrQueue(Report report);
    void noteLost(Clock::time_point callBegan, bool sampleLost);
    size_t queuedSamples() const;
    void countDropped(SampleDrops::Cause cause, uint64_t samples);
    void sayDueDrops(std::unique_lock<std::mutex>& lock);
    void noteReached();
    bool pastLimit() const;
    void giveUp();

    const Settings settings_;
    const SelectionListener listener_;
    std::atomic<bool>& stopDaemon_;
    HostRelay relay_;

    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<Report> queue_;
    std::optional<QualityReport> latestQuality_;
    std::optional<std::string> latestMetaData_;
    bool connected_ = true;
    bool stopping_ = false;
    bool unreachable_ = false;  // from a lost call to the next one that goes through
    Clock::time_point unreachableSince_;
    std::optional<Clock::time_point> lastAttempt_;
    // When the selection was last asked; none before the first metadata
    // update went through.
    std::optional<Clock::time_point> lastSelection_;
    // The last metadata the host took; the link's thread's alone.
    std::optional<std::string> deliveredMetaData_;
    SampleDrops drops_;
    std::atomic<bool> gaveUp_{false};
    std::atomic<uint64_t> samplesRelayed_{0};
    std::atomic<uint64_t> qualityReports_{0};
    std::atomic<uint64_t> failedCalls_{0};
    std::atomic<uint64_t> metaDataUpdates_{0};
    std::atomic<uint64_t> selectionCalls_{0};
    std::atomic<uint64_t> samplesDropped_{0};  // drops_'s total, for callCounts
    std::thread thread_;
};

}  // namespace ptpd

#endif
