// The linuxptp engine's run: generate, start, follow, stop.
#include "tools/ptpd_wrapper/linuxptp/linuxptp_engine.h"

#include <poll.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <deque>
#include <optional>
#include <system_error>
#include <thread>
#include <utility>

#include "support/daemon_keys/daemon_keys.h"
#include "tools/ptpd_wrapper/base/atomic_file.h"
#include "tools/ptpd_wrapper/base/clock_state.h"
#include "tools/ptpd_wrapper/base/command_line.h"
#include "tools/ptpd_wrapper/base/metadata_pacer.h"
#include "tools/ptpd_wrapper/base/output_relay.h"
#include "tools/ptpd_wrapper/base/run_directory.h"
#include "tools/ptpd_wrapper/linuxptp/engine_reports.h"
#include "tools/ptpd_wrapper/linuxptp/host_time_scale.h"
#include "tools/ptpd_wrapper/linuxptp/management_client.h"
#include "tools/ptpd_wrapper/linuxptp/monitor_listener.h"
#include "tools/ptpd_wrapper/linuxptp/monitor_measurement.h"
#include "tools/ptpd_wrapper/linuxptp/port_stall.h"
#include "tools/ptpd_wrapper/linuxptp/ptp4l_config.h"
#include "tools/ptpd_wrapper/linuxptp/ptp4l_config_merge.h"
#include "tools/ptpd_wrapper/linuxptp/ptp4l_process.h"
#include "tools/ptpd_wrapper/linuxptp/run_files.h"

namespace ptpd::linuxptp {

namespace {

using std::chrono::microseconds;
using std::chrono::milliseconds;
using Clock = std::chrono::steady_clock;

constexpr milliseconds requestTimeout{1000};
constexpr uint8_t peerToPeer = 2;  // PORT_DATA_SET's delayMechanism
constexpr milliseconds startupBound{10000};
constexpr milliseconds startupRetry{100};
// The longest the loop waits before it looks at ptp4l and the stop flag again.
constexpr milliseconds checkSlice{100};
// The port state, parent and own data sets are read this often, and at once
// on a port-state event.  Measurements do not wait for it: ptp4l's slave
// event monitor pushes every Sync as ptp4l takes it (monitor_listener.h).
// Each read is five requests that ptp4l answers from its own loop: once a
// second costs it (and the engine) a quarter of four times.  A peer-delay
// port's peerMeanPathDelay, which ptp4l sends no record for, is read
// apart, at peerDelayReadInterval, and a silent ptp4l is probed at
// probeInterval.
constexpr milliseconds statePollInterval{1000};
constexpr milliseconds peerDelayReadInterval{250};
constexpr milliseconds probeInterval{250};
constexpr uint16_t subscriptionSeconds = 60;
constexpr milliseconds subscriptionRenewal{30000};
// A ptp4l that has not answered for unanswered is taken as not answering
// (the clock leaves LOCKED); one that has not answered for restartAfter,
// or that ended after it had answered, is started again, at most once per
// restartAfter.  While it is silent it is asked only this briefly.
constexpr milliseconds unanswered{2000};
constexpr milliseconds restartAfter{10000};
constexpr milliseconds probeTimeout{250};
// A late measurement, and monitor records dropped, are worth a line at
// most this often.
constexpr milliseconds staleLinePeriod{10000};

void printError(const std::string& text) {
    std::fprintf(stderr, "ptpd_wrapper: %s\n", text.c_str());
}

int64_t systemClockNowNs() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

// An 802.1AS port: ptp4l then asks it to be asCapable before it synchronizes.
bool followsUpInfo(const Ptp4lConfig& config) {
    return optionOr(config.portOptions, "follow_up_info",
                    optionOr(config.globalOptions, "follow_up_info", "0")) == "1";
}

class Ptp4lFailed : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// How the clock state is judged: the holdover limit and the Sync interval.
struct ClockSettings {
    std::chrono::seconds holdover{10};
    std::chrono::nanoseconds syncInterval{std::chrono::seconds(1)};
};

// Why follow() returned.
enum class FollowEnd { stopped, restart };

std::string secondsText(Clock::duration span) {
    char text[32];
    std::snprintf(text, sizeof text, "%.1f s", std::chrono::duration<double>(span).count());
    return text;
}

// Follows one running ptp4l and reports what changes.
class Ptp4lFollower {
public:
    Ptp4lFollower(EngineSink& sink, HostTimeScale& timeScale, const ClockSettings& clock,
                  const Ptp4lConfig& config)
        : sink_(sink),
          timeScale_(timeScale),
          interface_(config.interface),
          stall_(config.interface, followsUpInfo(config)),
          clock_(clock.holdover, clock.syncInterval, "ptp4l") {}

    // Follows this ptp4l from now on: the first, or one started again.
    // What was learnt of the one before (the clock state, the last data
    // sets, the counters) stays.
    // The monitor's socket is made anew with each ptp4l (a removed run
    // directory took the last one with it); its counts add up.
    void attach(ManagementClient& client, Ptp4lProcess& ptp4l, MonitorListener& monitor) {
        if (monitor_) {
            droppedEarlier_ += monitor_->dropped();
            refusedEarlier_ += monitor_->refused();
        }
        monitor_ = &monitor;
        client_ = &client;
        ptp4l_ = &ptp4l;
        startedAt_ = Clock::now();
        lastAnswer_ = startedAt_;
        silent_ = false;
        ended_ = false;
        // The records of the ptp4l before are gone with its path delay.
        pending_.clear();
        measurement_ = MonitorMeasurement();
        subscribed_ = true;
        nextRenewal_ = startedAt_;
    }

    // Waits until ptp4l answers on its socket; false when stop came first.
    // The clock state goes on being judged meanwhile.
    bool awaitManagementSocket(const std::atomic<bool>& stop) {
        auto deadline = Clock::now() + startupBound;
        for (;;) {
            checkAlive();
            if (stop) return false;
            try {
                client_->get(managementId::nullManagement, startupRetry);
                lastAnswer_ = Clock::now();
                connectMonitor();
                return true;
            } catch (const ManagementError& error) {
                if (Clock::now() >= deadline) {
                    throw Ptp4lFailed(std::string("ptp4l does not answer: ") + error.what());
                }
            }
            judgeClock();
            std::this_thread::sleep_for(startupRetry);
        }
    }

    // A free-running ptp4l leaves its port UNCALIBRATED while this flag is set.
    void clearSynchronizationUncertain() {
        try {
            client_->set(managementId::synchronizationUncertainNp,
                         encodeSynchronizationUncertain(0), requestTimeout);
        } catch (const ManagementError& error) {
            printError(std::string("cannot clear SYNCHRONIZATION_UNCERTAIN_NP: ") + error.what());
        }
    }

    // Follows ptp4l until stop is set, or until ptp4l is to be started
    // again (it has not answered for restartAfter, or it ended).
    FollowEnd follow(const std::atomic<bool>& stop) {
        Clock::time_point nextStatePoll = Clock::now();
        Clock::time_point nextCheck = Clock::now();
        Clock::time_point nextPeerDelayRead = Clock::now();
        while (!stop) {
            Clock::time_point now = Clock::now();
            if (now >= nextCheck) {
                if (restartDue(now)) return FollowEnd::restart;
                if (!silent_ && !ended_) renewSubscription();
                judgeClock();
                nextCheck = now + checkSlice;
            }
            if (now >= nextStatePoll) {
                if (silent_) {
                    probe();
                } else if (!ended_) {
                    pollState();
                }
                nextStatePoll = Clock::now() + (silent_ ? probeInterval : statePollInterval);
                nextPeerDelayRead = Clock::now() + peerDelayReadInterval;
            } else if (peerToPeer_ && now >= nextPeerDelayRead) {
                readPeerDelay();
                nextPeerDelayRead = Clock::now() + peerDelayReadInterval;
            }
            Clock::time_point wakeBy = std::min(nextStatePoll, nextCheck);
            if (peerToPeer_) wakeBy = std::min(wakeBy, nextPeerDelayRead);
            Wake wake = awaitWake(wakeBy);
            if (wake.portStateEvent) nextStatePoll = Clock::now();
            if (wake.monitorRecords) takeMonitorRecords();
        }
        return FollowEnd::stopped;
    }

    uint64_t restarts() const { return restarts_; }

private:
    // Connected to this ptp4l's socket, the monitor's socket takes nothing
    // from anyone else and lets ptp4l queue its send buffer's worth.
    void connectMonitor() {
        std::string whyNot;
        if (!monitor_->connectToPtp4l(whyNot)) {
            printError("slave event monitor not connected back to ptp4l (" + whyNot +
                       "): only its sender address is checked, ptp4l may queue " +
                       "max_dgram_qlen records");
        }
    }

    void checkAlive() {
        if (!ptp4l_->running()) throw Ptp4lFailed("ptp4l " + ptp4l_->exitDescription());
    }

    // A request ptp4l did not answer (a time-out, its socket gone): it is
    // asked no more than probe() does until it answers again.
    void noteUnanswered(const std::exception& error) {
        const auto* management = dynamic_cast<const ManagementError*>(&error);
        if (management && !management->isErrorStatus()) silent_ = true;
    }

    void noteAnswered() {
        lastAnswer_ = Clock::now();
        if (!silent_) return;
        silent_ = false;
        printError("ptp4l (pid " + std::to_string(ptp4l_->pid()) + ") answers again");
    }

    // One short request to a silent ptp4l; the state is read at once when
    // it answers.
    void probe() {
        try {
            client_->get(managementId::nullManagement, probeTimeout);
        } catch (const ManagementError&) {
            return;
        }
        noteAnswered();
        pollState();
    }

    bool answering(Clock::time_point now) const {
        return !ended_ && !(silent_ && now - lastAnswer_ >= unanswered);
    }

    // A ptp4l that ended after it had answered, or that has not answered
    // for restartAfter, is started again: never sooner than restartAfter
    // after the last start.  The line says why.
    bool restartDue(Clock::time_point now) {
        if (!ended_ && !ptp4l_->running()) {
            ended_ = true;
            printError("ptp4l (pid " + std::to_string(ptp4l_->pid()) + ") " +
                       ptp4l_->exitDescription());
        }
        if (now - startedAt_ < restartAfter) return false;
        std::string why;
        if (ended_) {
            why = ptp4l_->exitDescription();
        } else if (silent_ && now - lastAnswer_ >= restartAfter) {
            why = "has not answered for " + secondsText(now - lastAnswer_);
        } else {
            return false;
        }
        ++restarts_;
        printError("ptp4l (pid " + std::to_string(ptp4l_->pid()) + ") " + why +
                   ": starting it again with its run files (restart " + std::to_string(restarts_) +
                   ")");
        return true;
    }

    // Feeds the clock state machine what is known now and reports a change.
    void judgeClock() {
        const Clock::time_point now = Clock::now();
        const bool answers = answering(now);
        clock_.engineAnswers(answers);
        clock_.update(now);
        if (answers != answered_) {
            answered_ = answers;
            if (!answers && !ended_) {
                printError("no reply from ptp4l (pid " + std::to_string(ptp4l_->pid()) + ") for " +
                           secondsText(now - lastAnswer_) + ": clock state " +
                           clockStateName(clock_.state()));
            }
        }
        reportState();
    }

    void renewSubscription() {
        if (!subscribed_ || Clock::now() < nextRenewal_) return;
        nextRenewal_ = Clock::now() + subscriptionRenewal;
        try {
            client_->set(managementId::subscribeEventsNp,
                         encodeSubscribePortState(subscriptionSeconds), requestTimeout);
        } catch (const ManagementError& error) {
            if (error.isErrorStatus()) {
                printError(std::string("port-state events unavailable, polling only: ") +
                           error.what());
                subscribed_ = false;
            } else {
                noteUnanswered(error);
                reportProblem(error.what());
            }
        }
    }

    struct Wake {
        bool portStateEvent = false;
        bool monitorRecords = false;
    };

    // Waits until wakeBy for ptp4l's notification socket and the monitor's
    // records: the engine reads the monitor's socket itself (the listener's
    // thread only stands in while the engine is held up elsewhere).
    Wake awaitWake(Clock::time_point wakeBy) {
        Wake wake;
        pollfd entries[3] = {{client_->descriptor(), POLLIN, 0},
                             {monitor_->socketDescriptor(), POLLIN, 0},
                             {monitor_->queuedDescriptor(), POLLIN, 0}};
        if (!client_->hasKeptNotification()) {
            auto wait = std::max(wakeBy - Clock::now(), Clock::duration::zero());
            timespec timeout{
                static_cast<time_t>(wait / std::chrono::seconds(1)),
                static_cast<long>((wait % std::chrono::seconds(1)) / std::chrono::nanoseconds(1))};
            monitor_->engineWaits();
            int ready = ::ppoll(entries, 3, &timeout, nullptr);
            monitor_->engineWoke();
            if (ready < 0 && errno != EINTR) {
                reportProblem(std::string("poll: ") + std::strerror(errno));
                return wake;
            }
            if (ready <= 0) return wake;
        }
        if (client_->hasKeptNotification() || (entries[0].revents & POLLIN)) {
            wake.portStateEvent = isPortStateEvent();
        }
        wake.monitorRecords = (entries[1].revents & POLLIN) || (entries[2].revents & POLLIN);
        return wake;
    }

    // ptp4l numbers its notifications from 0 on, each subscriber's apart: any
    // PORT_DATA_SET that answers no request is one (or the late answer to
    // a read that timed out, which costs one read more).
    bool isPortStateEvent() {
        try {
            std::optional<ManagementReply> event = client_->nextNotification(milliseconds(0));
            return event && event->id == managementId::portDataSet;
        } catch (const ManagementError& error) {
            reportProblem(error.what());
            return false;
        }
    }

    // The data sets that change rarely: port state, grandmaster, own clock,
    // the announced UTC offset and leap second.
    void pollState() {
        Ptp4lSnapshot snapshot;
        try {
            snapshot.port =
                decodePortDataSet(client_->get(managementId::portDataSet, requestTimeout));
            snapshot.parent =
                decodeParentDataSet(client_->get(managementId::parentDataSet, requestTimeout));
            snapshot.own =
                decodeDefaultDataSet(client_->get(managementId::defaultDataSet, requestTimeout));
            snapshot.current =
                decodeCurrentDataSet(client_->get(managementId::currentDataSet, requestTimeout));
        } catch (const std::exception& error) {
            noteUnanswered(error);
            reportProblem(error.what());
            return;
        }
        noteAnswered();
        lastProblem_.clear();
        snapshot.portNp = readPortDataSetNp(snapshot.port);
        snapshot.time = readTimeProperties();
        nameStall(snapshot);
        followPeerDelay(snapshot.port, snapshot.parent.parentPort);
        watch_.observe(snapshot.port.portState, snapshot.parent, snapshot.own, systemClockNowNs());
        lastSnapshot_ = snapshot;
        clock_.observePort(portViewOf(snapshot));
        judgeClock();
    }

    // FAULTY and DISABLED ports do not run; INITIALIZING is where a ptp4l
    // started again begins, so it keeps a holdover going.
    PortView portViewOf(const Ptp4lSnapshot& snapshot) const {
        const uint8_t state = snapshot.port.portState;
        PortView view;
        view.synchronized = state == static_cast<uint8_t>(PortState::slave);
        view.grandmasterPresent = watch_.followed().has_value();
        view.running = state != static_cast<uint8_t>(PortState::faulty) &&
                       state != static_cast<uint8_t>(PortState::disabled);
        return view;
    }

    // PORT_DATA_SET_NP says whether a peer-delay port is capable at all;
    // nullopt for an end-to-end port, or when ptp4l does not answer it.
    std::optional<PortDataSetNp> readPortDataSetNp(const PortDataSet& port) {
        if (port.delayMechanism != peerToPeer || !portNpAnswered_) return std::nullopt;
        try {
            return decodePortDataSetNp(client_->get(managementId::portDataSetNp, requestTimeout));
        } catch (const ManagementError& error) {
            // A ptp4l that refuses it will refuse it every time: one line.
            if (error.isErrorStatus()) {
                printError(
                    std::string("PORT_DATA_SET_NP unavailable, a peer delay above the threshold ") +
                    "goes unnamed: " + error.what());
                portNpAnswered_ = false;
            } else {
                reportProblem(std::string("PORT_DATA_SET_NP: ") + error.what());
            }
        } catch (const std::exception& error) {
            reportProblem(std::string("PORT_DATA_SET_NP: ") + error.what());
        }
        return std::nullopt;
    }

    // The grandmaster's UTC offset and leap flags; nullopt when ptp4l does
    // not answer, and then the metadata announces no leap rather than the
    // state poll failing.
    std::optional<TimeProperties> readTimeProperties() {
        if (!timePropertiesAnswered_) return std::nullopt;
        try {
            return decodeTimeProperties(
                client_->get(managementId::timePropertiesDataSet, requestTimeout));
        } catch (const ManagementError& error) {
            // A ptp4l that refuses it will refuse it every time: one line.
            if (error.isErrorStatus()) {
                printError(
                    std::string("TIME_PROPERTIES_DATA_SET unavailable, no leap second or UTC ") +
                    "offset is announced to the host: " + error.what());
                timePropertiesAnswered_ = false;
            } else {
                reportProblem(std::string("TIME_PROPERTIES_DATA_SET: ") + error.what());
            }
        } catch (const std::exception& error) {
            reportProblem(std::string("TIME_PROPERTIES_DATA_SET: ") + error.what());
        }
        return std::nullopt;
    }

    // ptp4l logs neither a peer delay above the threshold nor a missing
    // master at its usual level: the engine says each once.
    void nameStall(Ptp4lSnapshot& snapshot) {
        if (std::optional<std::string> said =
                stall_.observe(snapshot.port, snapshot.portNp, Clock::now())) {
            printError(*said);
        }
        snapshot.stall = stall_.current();
    }

    // Under peer delay ptp4l sends no delay records: its path delay is the
    // port's peerMeanPathDelay, as the state reads find it.
    void followPeerDelay(const PortDataSet& port, const PortIdentity& parent) {
        peerToPeer_ = port.delayMechanism == peerToPeer;
        if (!peerToPeer_) return;
        std::optional<int64_t> delay;
        if (port.peerMeanPathDelayNs != 0) delay = std::llround(port.peerMeanPathDelayNs);
        measurement_.pathDelay(parent, delay);
    }

    // Between the state reads, the peer delay alone; a request that goes
    // unanswered counts as one of the state reads would.
    void readPeerDelay() {
        if (!lastSnapshot_ || silent_ || ended_) return;
        try {
            PortDataSet port =
                decodePortDataSet(client_->get(managementId::portDataSet, requestTimeout));
            noteAnswered();
            followPeerDelay(port, lastSnapshot_->parent.parentPort);
        } catch (const std::exception& error) {
            noteUnanswered(error);
            reportProblem(error.what());
        }
    }

    // The monitor's records in ptp4l's order: a delay record updates the
    // path delay, a Sync is relayed when it is a measurement.
    void takeMonitorRecords() {
        for (const MonitorRecord& record : monitor_->take()) pending_.push_back(record);
        while (!pending_.empty()) {
            const MonitorRecord record = pending_.front();
            pending_.pop_front();
            if (record.kind == MonitorRecord::Kind::delay) {
                if (!peerToPeer_) learnPathDelay(record);
            } else {
                relaySync(record);
            }
        }
        reportDrops();
    }

    bool delayPending() const {
        return std::any_of(pending_.begin(), pending_.end(), [](const MonitorRecord& r) {
            return r.kind == MonitorRecord::Kind::delay;
        });
    }

    // ptp4l's filtered path delay after this delay record is CURRENT_DATA_SET's
    // meanPathDelay, read before ptp4l takes another Delay_Resp: when a later
    // delay record came first (the engine fell behind), the value read may be
    // the later one's, and the Syncs until then are not measured exactly.
    void learnPathDelay(const MonitorRecord& record) {
        if (delayPending()) {
            measurement_.pathDelay(record.source, std::nullopt);
            delayInexact_ = true;
            return;
        }
        try {
            CurrentDataSet current =
                decodeCurrentDataSet(client_->get(managementId::currentDataSet, requestTimeout));
            noteAnswered();
            // The freshest data set: the accuracy of the lock its Syncs make.
            if (lastSnapshot_) lastSnapshot_->current = current;
            for (const MonitorRecord& later : monitor_->take()) pending_.push_back(later);
            if (delayPending()) {
                measurement_.pathDelay(record.source, std::nullopt);
                delayInexact_ = true;
                return;
            }
            // 0 until ptp4l has a delay it accepts (a negative raw delay is refused).
            std::optional<int64_t> delay;
            if (current.meanPathDelayNs != 0) delay = std::llround(current.meanPathDelayNs);
            measurement_.pathDelay(record.source, delay);
            delayInexact_ = false;
        } catch (const std::exception& error) {
            measurement_.pathDelay(record.source, std::nullopt);
            delayInexact_ = true;
            noteUnanswered(error);
            reportProblem(error.what());
        }
    }

    // The UTC offset ptp4l adds for this master, from its last time properties.
    int64_t utcCorrectionNs() const {
        if (!lastSnapshot_ || !lastSnapshot_->time) return 0;
        return timeScale_.ptp4lUtcCorrectionNs(*lastSnapshot_->time);
    }

    void relaySync(const MonitorRecord& record) {
        std::optional<OffsetSample> sample = measurement_.sync(record, utcCorrectionNs());
        if (!sample) {
            if (delayInexact_) ++inexactSyncs_;
            return;
        }
        std::optional<OffsetSample> hostSample = onHostScale(*sample);
        if (!hostSample || !freshEnough(*hostSample)) return;
        sink_.reportOffset(*hostSample);
        watch_.sampleRelayed(*hostSample);
    }

    uint64_t queueDrops() const { return droppedEarlier_ + (monitor_ ? monitor_->dropped() : 0); }
    uint64_t refusals() const { return refusedEarlier_ + (monitor_ ? monitor_->refused() : 0); }
    uint64_t monitorRecordsDropped() const { return queueDrops() + inexactSyncs_; }

    // Records lost on the way are said, at most once per staleLinePeriod.
    void reportDrops() {
        const uint64_t dropped = monitorRecordsDropped();
        const uint64_t refused = refusals();
        if (dropped == reportedDrops_ && refused == reportedRefusals_) return;
        const Clock::time_point now = Clock::now();
        if (reportedDrops_ + reportedRefusals_ != 0 && now - lastDropLine_ < staleLinePeriod)
            return;
        lastDropLine_ = now;
        printError("slave event monitor: " + std::to_string(dropped) +
                   " record(s) dropped so far (" + std::to_string(queueDrops()) +
                   " beyond the queue, " + std::to_string(inexactSyncs_) +
                   " Sync(s) without an exact path delay), " + std::to_string(refused) +
                   " datagram(s) refused (not ptp4l's monitor records)");
        reportedDrops_ = dropped;
        reportedRefusals_ = refused;
        reportState();
    }

    // A measurement older than a LOCKED clock allows (one ptp4l held while
    // it was stopped, say) would steer the host with the past: it is
    // dropped and counted.  A fresh one is the clock state's measurement.
    bool freshEnough(const OffsetSample& sample) {
        const Clock::time_point now = Clock::now();
        const auto age = std::chrono::nanoseconds(systemClockNowNs() - sample.tkNanos);
        if (age <= clock_.ageBound()) {
            clock_.measured(now - age);
            if (clock_.update(now)) reportState();
            return true;
        }
        ++staleSamplesDropped_;
        if (staleSamplesDropped_ == 1 || now - lastStaleLine_ >= staleLinePeriod) {
            lastStaleLine_ = now;
            printError("sample measured " + secondsText(age) + " ago not relayed: older than the " +
                       secondsText(clock_.ageBound()) + " a LOCKED clock allows (" +
                       std::to_string(staleSamplesDropped_) + " dropped so far)");
        }
        reportState();
        return false;
    }

    // End to end, ptp4l's current data set holds the path delay; with peer
    // delay (gPTP, for one) it may stay 0 there, and the port's peer delay
    // says that the link has been measured.
    bool linkDelayMeasured() {
        CurrentDataSet current =
            decodeCurrentDataSet(client_->get(managementId::currentDataSet, requestTimeout));
        if (current.meanPathDelayNs != 0) return true;
        PortDataSet port =
            decodePortDataSet(client_->get(managementId::portDataSet, requestTimeout));
        return port.delayMechanism == peerToPeer && port.peerMeanPathDelayNs != 0;
    }

    // The quality when the host would see a change (the clock state
    // changes it always), and the metadata when its text changes, at the
    // pace MetaDataPacer sets (this runs at least every checkSlice, so a
    // change held back goes out within that of its time); its reason is
    // the one the last quality carried.  The text is printed again only
    // when what it is made of changed (MetaDataPrinter).
    void reportState() {
        if (!lastSnapshot_) return;
        const Clock::time_point now = Clock::now();
        QualityReport ptp4lView = qualityOf(*lastSnapshot_, watch_);
        ClockReport clock = clockReport(now, ptp4lView.reason);
        QualityReport quality = withClockState(std::move(ptp4lView), clock);
        const bool stallNews = stallChanged();
        if (!lastQuality_ || !sameQuality(*lastQuality_, quality) || stallNews) {
            sink_.reportQuality(quality);
            lastQuality_ = std::move(quality);
        }
        clock.reason = lastQuality_->reason;
        const std::string& metaData =
            metaDataPrinter_.textOf(metaDataInputsOf(*lastSnapshot_, watch_, clock));
        if (std::optional<std::string> send = metaData_.offer(metaData, now))
            sink_.reportMetaData(*send);
    }

    // A stall found or gone is worth a quality report of its own, since its
    // reason names it.
    bool stallChanged() {
        if (lastSnapshot_->stall == reportedStall_) return false;
        reportedStall_ = lastSnapshot_->stall;
        return true;
    }

    // LOCKED: the accuracy the data sets give (kept for a holdover);
    // HOLDOVER: that, worse by the drift since the last measurement;
    // FREERUN: none.
    ClockReport clockReport(Clock::time_point now, const std::string& ptp4lReason) {
        ClockReport clock;
        clock.state = clock_.state();
        clock.reason = clock_.reason(now, ptp4lReason);
        clock.staleSamplesDropped = staleSamplesDropped_;
        clock.ptp4lRestarts = restarts_;
        clock.monitorRecordsDropped = monitorRecordsDropped();
        if (clock.state == ClockState::locked) {
            // The worst seen since the lock began: a path delay that jitters
            // across a code's bound would otherwise send a report each time.
            const uint8_t current = lockedAccuracyOf(*lastSnapshot_);
            lockedAccuracy_ = wasLocked_ ? std::max(lockedAccuracy_, current) : current;
            clock.instanceClockAccuracy = lockedAccuracy_;
        } else if (clock.state == ClockState::holdover) {
            clock.instanceClockAccuracy = holdoverAccuracy(
                lockedAccuracy_, clock_.age(now).value_or(Clock::duration::zero()));
        }
        wasLocked_ = clock.state == ClockState::locked;
        return clock;
    }

    // The sample on the system clock and the reference's UTC; none when the
    // host's time scale cannot be given it, and then it is not relayed.
    std::optional<OffsetSample> onHostScale(const OffsetSample& sample) {
        try {
            return timeScale_.toHost(sample, *client_);
        } catch (const std::exception& error) {
            reportProblem(std::string("sample not relayed: ") + error.what());
            return std::nullopt;
        }
    }

    // A failed request is worth one line, not one line per poll.
    void reportProblem(const std::string& text) {
        if (text == lastProblem_) return;
        printError(text);
        lastProblem_ = text;
    }

    ManagementClient* client_ = nullptr;
    Ptp4lProcess* ptp4l_ = nullptr;
    EngineSink& sink_;
    HostTimeScale& timeScale_;
    MonitorListener* monitor_ = nullptr;
    uint64_t droppedEarlier_ = 0;  // by the listeners of earlier ptp4l runs
    uint64_t refusedEarlier_ = 0;
    // Records taken from the monitor and not yet handled, in ptp4l's order.
    std::deque<MonitorRecord> pending_;
    MonitorMeasurement measurement_;
    bool peerToPeer_ = false;
    // Set while the path delay is unknown because the engine fell behind.
    bool delayInexact_ = false;
    uint64_t inexactSyncs_ = 0;
    uint64_t reportedDrops_ = 0;
    uint64_t reportedRefusals_ = 0;
    Clock::time_point lastDropLine_{};
    bool subscribed_ = true;
    Clock::time_point nextRenewal_ = Clock::now();
    GrandmasterWatch watch_;
    std::optional<Ptp4lSnapshot> lastSnapshot_;
    std::optional<QualityReport> lastQuality_;
    MetaDataPrinter metaDataPrinter_{timeScale_};
    MetaDataPacer metaData_;
    std::string lastProblem_;
    std::string interface_;
    PortStall stall_;
    std::string reportedStall_;
    bool portNpAnswered_ = true;
    bool timePropertiesAnswered_ = true;
    // The clock state and what it learns of the ptp4l followed now.
    ClockStateMachine clock_;
    uint8_t lockedAccuracy_ = noAccuracy;
    bool wasLocked_ = false;  // at the last report
    Clock::time_point startedAt_{};
    Clock::time_point lastAnswer_{};
    bool silent_ = false;   // a request went unanswered since the last answer
    bool ended_ = false;    // the ptp4l followed has ended
    bool answered_ = true;  // what the clock state was last told
    uint64_t restarts_ = 0;
    uint64_t staleSamplesDropped_ = 0;
    Clock::time_point lastStaleLine_{};
};

// The Sync interval the port is configured for: its own section's, or
// [global]'s, or ptp4l's default of one a second.
std::chrono::nanoseconds syncIntervalOf(const Ptp4lConfig& config) {
    const std::string value = optionOr(config.portOptions, "logSyncInterval",
                                       optionOr(config.globalOptions, "logSyncInterval", "0"));
    char* end = nullptr;
    const long log2Seconds = std::strtol(value.c_str(), &end, 10);
    if (end == value.c_str() || *end != '\0' || log2Seconds < -7 || log2Seconds > 7) {
        return std::chrono::seconds(1);
    }
    return std::chrono::nanoseconds(
        static_cast<int64_t>(std::ldexp(1e9, static_cast<int>(log2Seconds))));
}

// ptp4l reads its copy at once and the run directory does not outlive a
// reboot; the dump is the operator's record, so it is synced.
void writeConfiguration(const CommandLine& commandLine, const Ptp4lConfig& config,
                        const RunFiles& files) {
    for (const std::string& warning : config.warnings) printError(warning);
    std::string text = renderPtp4lConfig(config);
    writeFileAtomically(files.configFile(), text, FileSync::none);
    auto dump = commandLine.find("configDumpFile");
    if (dump != commandLine.end() && !dump->second.empty()) {
        writeFileAtomically(dump->second, text, FileSync::beforeRename);
    }
}

// A ptp4l that ended says why on its standard error ("unknown option ...
// at line 4"): its last lines complete the daemon's own account.
std::string withLastWords(const std::string& failure, Ptp4lProcess& ptp4l) {
    if (ptp4l.running()) return failure;
    ptp4l.stop(ptp4lStopBound);  // collects the lines still in the pipes
    const std::string lastWords = ptp4l.lastErrorLines();
    return lastWords.empty() ? failure : failure + " (ptp4l: " + lastWords + ")";
}

}  // namespace

LinuxPtpEngine::LinuxPtpEngine(CommandLine commandLine, DaemonConfig config)
    : commandLine_(std::move(commandLine)), config_(std::move(config)) {}

int LinuxPtpEngine::run(EngineSink& sink, const std::atomic<bool>& stop) {
    try {
        const std::string key = instanceKey(commandLine_);
        RunFiles files(config_.runDirectory, key);
        sink.reportManagementSocket(files.serverSocket());
        Ptp4lConfig ptp4lConfig =
            buildPtp4lConfig(commandLine_, config_.ptp4lOptions, files.serverSocket());
        setOption(ptp4lConfig.globalOptions, "slave_event_monitor", files.monitorSocket());
        if (!config_.ptp4lConfigFile.empty()) {
            mergeAdministratorConfigFile(ptp4lConfig, config_.ptp4lConfigFile);
        }
        HostTimeScale timeScale = hostTimeScaleFor(ptp4lConfig);
        writeConfiguration(commandLine_, ptp4lConfig, files);
        ClockSettings clock{config_.holdoverSeconds, syncIntervalOf(ptp4lConfig)};
        Ptp4lFollower follower(sink, timeScale, clock, ptp4lConfig);
        for (bool again = false;; again = true) {
            // What a removed run directory took with it comes back first.
            if (again) {
                prepareRunDirectory(config_.runDirectory);
                writeFileAtomically(files.configFile(), renderPtp4lConfig(ptp4lConfig),
                                    FileSync::none);
            }
            // Bound before ptp4l starts: its first records find it.
            MonitorListener monitor(files.monitorSocket(), files.serverSocket());
            ManagementClient client(files.serverSocket(), files.clientSocket(),
                                    managementHeaderOf(ptp4lConfig));
            Ptp4lProcess ptp4l({config_.ptp4lPath, "-f", files.configFile()}, key);
            if (again) printError("ptp4l started again as pid " + std::to_string(ptp4l.pid()));
            follower.attach(client, ptp4l, monitor);
            FollowEnd end = FollowEnd::stopped;
            try {
                if (follower.awaitManagementSocket(stop)) {
                    follower.clearSynchronizationUncertain();
                    end = follower.follow(stop);
                }
            } catch (const Ptp4lFailed& failure) {
                throw Ptp4lFailed(withLastWords(failure.what(), ptp4l));
            }
            if (end == FollowEnd::stopped) {
                ptp4l.stop(ptp4lStopBound);
                return 0;
            }
            ptp4l.stop(ptp4lRestartStopBound);
        }
    } catch (const std::exception& error) {
        printError(error.what());
        sink.reportFinalReason(error.what());
        return 1;
    }
}

}  // namespace ptpd::linuxptp
