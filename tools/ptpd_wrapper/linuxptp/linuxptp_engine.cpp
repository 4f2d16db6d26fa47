// The linuxptp engine's run: generate, start, follow, stop.
#include "tools/ptpd_wrapper/linuxptp/linuxptp_engine.h"

#include <poll.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <optional>
#include <system_error>
#include <thread>
#include <utility>

#include "support/daemon_keys/daemon_keys.h"
#include "tools/ptpd_wrapper/atomic_file.h"
#include "tools/ptpd_wrapper/output_relay.h"
#include "tools/ptpd_wrapper/linuxptp/engine_reports.h"
#include "tools/ptpd_wrapper/linuxptp/host_time_scale.h"
#include "tools/ptpd_wrapper/linuxptp/management_client.h"
#include "tools/ptpd_wrapper/linuxptp/port_stall.h"
#include "tools/ptpd_wrapper/linuxptp/ptp4l_config.h"
#include "tools/ptpd_wrapper/linuxptp/ptp4l_config_merge.h"
#include "tools/ptpd_wrapper/linuxptp/ptp4l_process.h"
#include "tools/ptpd_wrapper/linuxptp/run_files.h"
#include "tools/ptpd_wrapper/linuxptp/sample_read_schedule.h"
#include "tools/ptpd_wrapper/linuxptp/sample_tracker.h"
#include "tools/ptpd_wrapper/linuxptp/sync_tap.h"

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
// on a port-state event; TIME_STATUS_NP too while the port may measure, so
// that a message the packet tap lost costs a delay, never a silent stop.
constexpr milliseconds statePollInterval{250};
// ptp4l 3.1.1 announces no measurement of its own accord when it runs free.
// The packet tap wakes the engine on each message that completes one; when
// TIME_STATUS_NP does not show it yet, it is read again after sampleRetry,
// then after twice the wait before, for up to sampleChaseBound (a whole
// Sync interval at 128/s: a ptp4l held back that long still has the
// measurement, the next Sync would overwrite it).  Reads are paced at one per samplePace on
// average (bursts of sampleBurst), the rate of the fixed poll used without
// a tap: whatever comes on the wire, the engine reads no more often.
constexpr microseconds sampleRetry{250};
constexpr microseconds sampleChaseBound{7750};
constexpr int sampleBurst = 8;
// Without a tap, TIME_STATUS_NP is read this often: under a quarter of the
// shortest Sync interval (1/128 s), so that every Sync ptp4l processes is
// seen, whatever rate the master sends at, within a few milliseconds.
constexpr milliseconds samplePace{2};
constexpr uint16_t subscriptionSeconds = 60;
constexpr milliseconds subscriptionRenewal{30000};

void printError(const std::string& text) { std::fprintf(stderr, "ptpd_wrapper: %s\n", text.c_str()); }

std::string valueOr(const CommandLine& commandLine, const std::string& key, const std::string& fallback) {
    auto found = commandLine.find(key);
    return found == commandLine.end() ? fallback : found->second;
}

int64_t systemClockNowNs() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

bool mayMeasure(uint8_t portState) {
    return portState == static_cast<uint8_t>(PortState::uncalibrated) ||
           portState == static_cast<uint8_t>(PortState::slave);
}

// An 802.1AS port: ptp4l then asks it to be asCapable before it synchronizes.
bool followsUpInfo(const Ptp4lConfig& config) {
    return optionOr(config.portOptions, "follow_up_info", optionOr(config.globalOptions, "follow_up_info", "0")) ==
           "1";
}

class Ptp4lFailed : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Follows one running ptp4l and reports what changes.
class Ptp4lFollower {
public:
    Ptp4lFollower(ManagementClient& client, Ptp4lProcess& ptp4l, EngineSink& sink,
                  HostTimeScale& timeScale, SyncTap* tap, const Ptp4lConfig& config)
        : client_(client),
          ptp4l_(ptp4l),
          sink_(sink),
          timeScale_(timeScale),
          tap_(tap),
          sampleReads_(tap ? SampleReadSchedule::onMessages(sampleRetry, sampleChaseBound, samplePace,
                                                            sampleBurst)
                           : SampleReadSchedule::everyInterval(samplePace)),
          interface_(config.interface),
          stall_(config.interface, followsUpInfo(config)) {}

    // Waits until ptp4l answers on its socket; false when stop came first.
    bool awaitManagementSocket(const std::atomic<bool>& stop) {
        auto deadline = Clock::now() + startupBound;
        for (;;) {
            checkAlive();
            if (stop) return false;
            try {
                client_.get(managementId::nullManagement, startupRetry);
                return true;
            } catch (const ManagementError& error) {
                if (Clock::now() >= deadline) {
                    throw Ptp4lFailed(std::string("ptp4l does not answer: ") + error.what());
                }
            }
            std::this_thread::sleep_for(startupRetry);
        }
    }

    // A free-running ptp4l leaves its port UNCALIBRATED while this flag is set.
    void clearSynchronizationUncertain() {
        try {
            client_.set(managementId::synchronizationUncertainNp, encodeSynchronizationUncertain(0),
                        requestTimeout);
        } catch (const ManagementError& error) {
            printError(std::string("cannot clear SYNCHRONIZATION_UNCERTAIN_NP: ") + error.what());
        }
    }

    void follow(const std::atomic<bool>& stop) {
        Clock::time_point nextStatePoll = Clock::now();
        Clock::time_point nextCheck = Clock::now();
        while (!stop) {
            Clock::time_point now = Clock::now();
            if (now >= nextCheck) {
                checkAlive();
                renewSubscription();
                nextCheck = now + checkSlice;
            }
            if (now >= nextStatePoll) {
                pollState();
                if (mayMeasure(portState_)) readSample();
                nextStatePoll = Clock::now() + statePollInterval;
            }
            std::optional<Clock::time_point> sampleDue = sampleReads_.nextRead();
            if (mayMeasure(portState_) && sampleDue && Clock::now() >= *sampleDue) readSample();
            Clock::time_point wakeBy = std::min(nextStatePoll, nextCheck);
            sampleDue = sampleReads_.nextRead();
            if (mayMeasure(portState_) && sampleDue) wakeBy = std::min(wakeBy, *sampleDue);
            bool listen = false;
            if (std::optional<Clock::time_point> from = sampleReads_.listenFrom(); tap_ && from) {
                listen = Clock::now() >= *from;
                if (!listen) wakeBy = std::min(wakeBy, *from);
            }
            Wake wake = awaitWake(wakeBy, listen);
            if (wake.portStateEvent) nextStatePoll = Clock::now();
            if (wake.tapMessage && mayMeasure(portState_)) sampleReads_.messageArrived(Clock::now());
        }
    }

private:
    void checkAlive() {
        if (!ptp4l_.running()) throw Ptp4lFailed("ptp4l " + ptp4l_.exitDescription());
    }

    void renewSubscription() {
        if (!subscribed_ || Clock::now() < nextRenewal_) return;
        nextRenewal_ = Clock::now() + subscriptionRenewal;
        try {
            client_.set(managementId::subscribeEventsNp, encodeSubscribePortState(subscriptionSeconds),
                        requestTimeout);
        } catch (const ManagementError& error) {
            if (error.isErrorStatus()) {
                printError(std::string("port-state events unavailable, polling only: ") + error.what());
                subscribed_ = false;
            } else {
                reportProblem(error.what());
            }
        }
    }

    struct Wake {
        bool portStateEvent = false;
        bool tapMessage = false;
    };

    // Waits until wakeBy for ptp4l's notification socket, and the tap when
    // listenToTap.
    Wake awaitWake(Clock::time_point wakeBy, bool listenToTap) {
        Wake wake;
        pollfd entries[2] = {{client_.descriptor(), POLLIN, 0}, {listenToTap ? tap_->descriptor() : -1, POLLIN, 0}};
        if (!client_.hasKeptNotification()) {
            auto wait = std::max(wakeBy - Clock::now(), Clock::duration::zero());
            timespec timeout{static_cast<time_t>(wait / std::chrono::seconds(1)),
                             static_cast<long>((wait % std::chrono::seconds(1)) / std::chrono::nanoseconds(1))};
            int ready = ::ppoll(entries, listenToTap ? 2 : 1, &timeout, nullptr);
            if (ready < 0 && errno != EINTR) {
                reportProblem(std::string("poll: ") + std::strerror(errno));
                return wake;
            }
            if (ready <= 0) return wake;
        }
        if (client_.hasKeptNotification() || (entries[0].revents & POLLIN)) {
            wake.portStateEvent = isPortStateEvent();
        }
        // An error (the interface went down) signals the tap as well, and
        // stays signalled until it is taken.
        if (listenToTap && (entries[1].revents & (POLLIN | POLLERR))) wake.tapMessage = takeTapMessages() > 0;
        return wake;
    }

    bool isPortStateEvent() {
        try {
            std::optional<ManagementReply> event = client_.nextNotification(milliseconds(0));
            return event && event->id == managementId::portDataSet && event->sequenceId == 0;
        } catch (const ManagementError& error) {
            reportProblem(error.what());
            return false;
        }
    }

    // The data sets that change rarely: port state, grandmaster, own clock.
    void pollState() {
        Ptp4lSnapshot snapshot;
        try {
            snapshot.port = decodePortDataSet(client_.get(managementId::portDataSet, requestTimeout));
            snapshot.parent = decodeParentDataSet(client_.get(managementId::parentDataSet, requestTimeout));
            snapshot.own = decodeDefaultDataSet(client_.get(managementId::defaultDataSet, requestTimeout));
            snapshot.current =
                decodeCurrentDataSet(client_.get(managementId::currentDataSet, requestTimeout));
        } catch (const std::exception& error) {
            reportProblem(error.what());
            return;
        }
        lastProblem_.clear();
        followInterface();
        snapshot.portNp = readPortDataSetNp(snapshot.port);
        nameStall(snapshot);
        portState_ = snapshot.port.portState;
        followMaster(snapshot.parent.parentPort);
        watch_.observe(snapshot.port.portState, snapshot.parent, snapshot.own, systemClockNowNs());
        lastSnapshot_ = snapshot;
        reportState();
    }

    // PORT_DATA_SET_NP says whether a peer-delay port is capable at all;
    // nullopt for an end-to-end port, or when ptp4l does not answer it.
    std::optional<PortDataSetNp> readPortDataSetNp(const PortDataSet& port) {
        if (port.delayMechanism != peerToPeer || !portNpAnswered_) return std::nullopt;
        try {
            return decodePortDataSetNp(client_.get(managementId::portDataSetNp, requestTimeout));
        } catch (const ManagementError& error) {
            // A ptp4l that refuses it will refuse it every time: one line.
            if (error.isErrorStatus()) {
                printError(std::string("PORT_DATA_SET_NP unavailable, a peer delay above the threshold ") +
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

    // ptp4l logs neither a peer delay above the threshold nor a missing
    // master at its usual level: the engine says each once.
    void nameStall(Ptp4lSnapshot& snapshot) {
        if (std::optional<std::string> said = stall_.observe(snapshot.port, snapshot.portNp, Clock::now())) {
            printError(*said);
        }
        snapshot.stall = stall_.current();
    }

    // A tap bound to an index that went away (the interface was deleted and
    // created again under its name) hears nothing any more: it is bound to
    // the name's current index as soon as there is one.
    void followInterface() {
        if (!tap_ || (!tapStale_ && !tap_->interfaceMoved())) return;
        const unsigned was = tap_->boundIndex();
        std::string whyNot;
        if (!tap_->reopen(whyNot)) {
            // Once, not once per state read: the interface may stay away.
            if (!tapStale_ || whyNot != tapProblem_) printError("packet tap: " + whyNot);
            tapStale_ = true;
            tapProblem_ = whyNot;
            return;
        }
        tapStale_ = false;
        tapProblem_.clear();
        if (tap_->boundIndex() != was) {
            printError("packet tap on " + interface_ + " bound again, to interface index " +
                       std::to_string(tap_->boundIndex()) + " (was " + std::to_string(was) +
                       "): measuring at the Sync rate again");
        }
    }

    // While the port may measure, the tap wakes the engine only for its
    // master's messages: another master on the domain (one the port did not
    // select) or a stranger would cost reads and find nothing new.
    void followMaster(const PortIdentity& parent) {
        if (!tap_) return;
        std::optional<PortIdentity> source;
        if (mayMeasure(portState_)) source = parent;
        if (sameSource(source, tapSource_)) return;
        try {
            tap_->acceptFrom(source);
            tapSource_ = source;
        } catch (const std::exception& error) {
            reportProblem(std::string("packet tap: ") + error.what());
        }
    }

    // The tap's queued messages; an error it took on the way is one line.
    int takeTapMessages() {
        int taken = tap_->takeQueued();
        if (int error = tap_->takeError()) {
            reportProblem(std::string("packet tap: ") + std::strerror(error));
            if (SyncTap::isInterfaceGone(error)) tapStale_ = true;
            if (SyncTap::isInterfaceError(error)) followInterface();
        }
        return taken;
    }

    static bool sameSource(const std::optional<PortIdentity>& a, const std::optional<PortIdentity>& b) {
        if (!a || !b) return !a && !b;
        return a->clock == b->clock && a->port == b->port;
    }

    // The last Sync's reading; relayed when it is a new measurement.
    void readSample() {
        // What the tap has queued came before this read: its Sync is what
        // the reading may show.
        if (tap_ && takeTapMessages() > 0) sampleReads_.messageArrived(Clock::now());
        try {
            TimeStatus time = decodeTimeStatus(client_.get(managementId::timeStatusNp, requestTimeout));
            bool newSync = time.ingressTimeNs != lastSeenIngressNs_;
            lastSeenIngressNs_ = time.ingressTimeNs;
            sampleReads_.readDone(Clock::now(), newSync);
            bool pathDelayKnown = false;
            if (tracker_.awaitingMeasurement() && tracker_.isNewSync(time)) {
                pathDelayKnown = linkDelayMeasured();
            }
            std::optional<OffsetSample> sample = tracker_.offer(time, pathDelayKnown);
            if (!sample) return;
            std::optional<OffsetSample> hostSample = onHostScale(*sample);
            if (!hostSample) return;
            sink_.reportOffset(*hostSample);
            watch_.sampleRelayed(*hostSample);
        } catch (const std::exception& error) {
            sampleReads_.readDone(Clock::now(), false);
            reportProblem(error.what());
        }
    }

    // End to end, ptp4l's current data set holds the path delay; with peer
    // delay (gPTP, for one) it may stay 0 there, and the port's peer delay
    // says that the link has been measured.
    bool linkDelayMeasured() {
        CurrentDataSet current =
            decodeCurrentDataSet(client_.get(managementId::currentDataSet, requestTimeout));
        if (current.meanPathDelayNs != 0) return true;
        PortDataSet port = decodePortDataSet(client_.get(managementId::portDataSet, requestTimeout));
        return port.delayMechanism == peerToPeer && port.peerMeanPathDelayNs != 0;
    }

    void reportState() {
        if (!lastSnapshot_) return;
        QualityReport quality = qualityOf(*lastSnapshot_, watch_);
        const bool stallNews = stallChanged();
        if (!lastQuality_ || !sameQuality(*lastQuality_, quality) || stallNews) {
            sink_.reportQuality(quality);
            lastQuality_ = quality;
        }
        std::string metaData = timeScale_.describeIn(metaDataOf(*lastSnapshot_, watch_));
        if (metaData != lastMetaData_) {
            sink_.reportMetaData(metaData);
            lastMetaData_ = std::move(metaData);
        }
    }

    // A stall found or gone is worth a quality report of its own, since its
    // reason names it.
    bool stallChanged() {
        if (lastSnapshot_->stall == reportedStall_) return false;
        reportedStall_ = lastSnapshot_->stall;
        return true;
    }

    // The sample on the system clock and the reference's UTC; none when the
    // host's time scale cannot be given it, and then it is not relayed.
    std::optional<OffsetSample> onHostScale(const OffsetSample& sample) {
        try {
            return timeScale_.toHost(sample, client_);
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

    ManagementClient& client_;
    Ptp4lProcess& ptp4l_;
    EngineSink& sink_;
    HostTimeScale& timeScale_;
    SyncTap* tap_;
    // Set when the tap's interface went away, until it is bound again.
    bool tapStale_ = false;
    std::string tapProblem_;
    std::optional<PortIdentity> tapSource_;
    SampleReadSchedule sampleReads_;
    // The ingress of the last reading, relayed or not.
    int64_t lastSeenIngressNs_ = 0;
    bool subscribed_ = true;
    Clock::time_point nextRenewal_ = Clock::now();
    uint8_t portState_ = 0;
    SampleTracker tracker_;
    GrandmasterWatch watch_;
    std::optional<Ptp4lSnapshot> lastSnapshot_;
    std::optional<QualityReport> lastQuality_;
    std::string lastMetaData_;
    std::string lastProblem_;
    std::string interface_;
    PortStall stall_;
    std::string reportedStall_;
    bool portNpAnswered_ = true;
};

// The tap, or none, with one line saying why and what the engine does then.
std::optional<SyncTap> openSyncTap(const Ptp4lConfig& config) {
    std::string whyNot;
    try {
        std::optional<SyncTap> tap = SyncTap::open(syncTapTargetOf(config), whyNot);
        if (tap) return tap;
    } catch (const ConfigError& error) {
        whyNot = error.what();
    }
    printError("no packet tap on " + config.interface + " (" + whyNot + "): reading TIME_STATUS_NP every " +
               std::to_string(samplePace.count()) + " ms instead");
    return std::nullopt;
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
        const std::string interface =
            valueOr(commandLine_, "interface", daemonkeys::defaultTextOf("interface"));
        const std::string rpcServerInst = valueOr(commandLine_, "rpcServerInst", "0");
        RunFiles files(config_.runDirectory, interface, rpcServerInst);
        Ptp4lConfig ptp4lConfig =
            buildPtp4lConfig(commandLine_, config_.ptp4lOptions, files.serverSocket());
        if (!config_.ptp4lConfigFile.empty()) {
            mergeAdministratorConfigFile(ptp4lConfig, config_.ptp4lConfigFile);
        }
        HostTimeScale timeScale = hostTimeScaleFor(ptp4lConfig);
        writeConfiguration(commandLine_, ptp4lConfig, files);
        ManagementClient client(files.serverSocket(), files.clientSocket(), managementHeaderOf(ptp4lConfig));
        Ptp4lProcess ptp4l({config_.ptp4lPath, "-f", files.configFile()},
                           instanceKey(interface, rpcServerInst));
        std::optional<SyncTap> tap = openSyncTap(ptp4lConfig);
        Ptp4lFollower follower(client, ptp4l, sink, timeScale, tap ? &*tap : nullptr, ptp4lConfig);
        try {
            if (follower.awaitManagementSocket(stop)) {
                follower.clearSynchronizationUncertain();
                follower.follow(stop);
            }
        } catch (const Ptp4lFailed& failure) {
            throw Ptp4lFailed(withLastWords(failure.what(), ptp4l));
        }
        ptp4l.stop(ptp4lStopBound);
        return 0;
    } catch (const std::exception& error) {
        printError(error.what());
        sink.reportFinalReason(error.what());
        return 1;
    }
}

}  // namespace ptpd::linuxptp
