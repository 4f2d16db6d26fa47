// The linuxptp engine's run: generate, start, follow, stop.
#include "tools/ptpd_wrapper/linuxptp/linuxptp_engine.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <optional>
#include <system_error>
#include <thread>
#include <utility>

#include "tools/ptpd_wrapper/atomic_file.h"
#include "tools/ptpd_wrapper/linuxptp/engine_reports.h"
#include "tools/ptpd_wrapper/linuxptp/host_time_scale.h"
#include "tools/ptpd_wrapper/linuxptp/management_client.h"
#include "tools/ptpd_wrapper/linuxptp/ptp4l_config.h"
#include "tools/ptpd_wrapper/linuxptp/ptp4l_config_merge.h"
#include "tools/ptpd_wrapper/linuxptp/ptp4l_process.h"
#include "tools/ptpd_wrapper/linuxptp/run_files.h"

namespace ptpd::linuxptp {

namespace {

using std::chrono::milliseconds;
using Clock = std::chrono::steady_clock;

constexpr milliseconds requestTimeout{1000};
constexpr milliseconds startupBound{10000};
constexpr milliseconds startupRetry{100};
// The longest the loop waits before it looks at ptp4l and the stop flag again.
constexpr milliseconds checkSlice{100};
constexpr uint16_t subscriptionSeconds = 60;
constexpr milliseconds subscriptionRenewal{30000};

void printError(const std::string& text) { std::fprintf(stderr, "ptpd_wrapper: %s\n", text.c_str()); }

std::string valueOr(const CommandLine& commandLine, const std::string& key, const std::string& fallback) {
    auto found = commandLine.find(key);
    return found == commandLine.end() ? fallback : found->second;
}

// Half the sync interval, so that every Sync's sample is seen once; at most
// 500 ms so that state changes are not missed for long without events.
milliseconds pollIntervalFor(const CommandLine& commandLine) {
    int logSync = std::clamp(std::atoi(valueOr(commandLine, "logSyncInterval", "0").c_str()), -7, 7);
    double halfInterval = std::ldexp(500.0, logSync);
    return milliseconds(std::clamp(static_cast<int64_t>(halfInterval), int64_t{5}, int64_t{500}));
}

class Ptp4lFailed : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Follows one running ptp4l and reports what changes.
class Ptp4lFollower {
public:
    Ptp4lFollower(ManagementClient& client, Ptp4lProcess& ptp4l, EngineSink& sink,
                  milliseconds pollInterval, HostTimeScale& timeScale)
        : client_(client), ptp4l_(ptp4l), sink_(sink), pollInterval_(pollInterval),
          timeScale_(timeScale) {}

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
        auto nextPoll = Clock::now();
        while (!stop) {
            checkAlive();
            renewSubscription();
            if (Clock::now() >= nextPoll) {
                poll();
                nextPoll = Clock::now() + pollInterval_;
            }
            auto untilPoll = std::chrono::duration_cast<milliseconds>(nextPoll - Clock::now());
            if (awaitNotification(std::clamp(untilPoll, milliseconds(0), checkSlice))) {
                nextPoll = Clock::now();
            }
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

    // True when a port-state notification arrived.
    bool awaitNotification(milliseconds wait) {
        try {
            std::optional<ManagementReply> event = client_.nextNotification(wait);
            return event && event->id == managementId::portDataSet && event->sequenceId == 0;
        } catch (const ManagementError& error) {
            reportProblem(error.what());
            return false;
        }
    }

    void poll() {
        Ptp4lSnapshot snapshot;
        try {
            snapshot.port = decodePortDataSet(client_.get(managementId::portDataSet, requestTimeout));
            snapshot.parent = decodeParentDataSet(client_.get(managementId::parentDataSet, requestTimeout));
            snapshot.own = decodeDefaultDataSet(client_.get(managementId::defaultDataSet, requestTimeout));
            snapshot.current =
                decodeCurrentDataSet(client_.get(managementId::currentDataSet, requestTimeout));
            snapshot.time = decodeTimeStatus(client_.get(managementId::timeStatusNp, requestTimeout));
        } catch (const std::exception& error) {
            reportProblem(error.what());
            return;
        }
        lastProblem_.clear();
        report(snapshot);
    }

    void report(const Ptp4lSnapshot& snapshot) {
        QualityReport quality = qualityOf(snapshot);
        if (!lastQuality_ || !sameQuality(*lastQuality_, quality)) {
            sink_.reportQuality(quality);
            lastQuality_ = quality;
        }
        std::optional<OffsetSample> sample = offsetOf(snapshot, lastIngressNs_);
        if (sample) {
            lastIngressNs_ = sample->tkNanos;
            relay(*sample);
        }
        std::string metaData = timeScale_.describeIn(metaDataOf(snapshot));
        if (metaData != lastMetaData_) {
            sink_.reportMetaData(metaData);
            lastMetaData_ = std::move(metaData);
        }
    }

    // A sample the host's time scale cannot be given is not relayed.
    void relay(const OffsetSample& sample) {
        try {
            sink_.reportOffset(timeScale_.toHost(sample, client_));
        } catch (const std::exception& error) {
            reportProblem(std::string("sample not relayed: ") + error.what());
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
    milliseconds pollInterval_;
    HostTimeScale& timeScale_;
    bool subscribed_ = true;
    Clock::time_point nextRenewal_ = Clock::now();
    std::optional<QualityReport> lastQuality_;
    int64_t lastIngressNs_ = 0;
    std::string lastMetaData_;
    std::string lastProblem_;
};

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

}  // namespace

LinuxPtpEngine::LinuxPtpEngine(CommandLine commandLine, DaemonConfig config)
    : commandLine_(std::move(commandLine)), config_(std::move(config)) {}

int LinuxPtpEngine::run(EngineSink& sink, const std::atomic<bool>& stop) {
    try {
        RunFiles files(config_.runDirectory, valueOr(commandLine_, "interface", "eth0"),
                       valueOr(commandLine_, "rpcServerInst", "0"));
        Ptp4lConfig ptp4lConfig =
            buildPtp4lConfig(commandLine_, config_.ptp4lOptions, files.serverSocket());
        if (!config_.ptp4lConfigFile.empty()) {
            mergeAdministratorConfigFile(ptp4lConfig, config_.ptp4lConfigFile);
        }
        HostTimeScale timeScale = hostTimeScaleFor(ptp4lConfig);
        writeConfiguration(commandLine_, ptp4lConfig, files);
        ManagementClient client(files.serverSocket(), files.clientSocket(), managementHeaderOf(ptp4lConfig));
        Ptp4lProcess ptp4l({config_.ptp4lPath, "-f", files.configFile()});
        Ptp4lFollower follower(client, ptp4l, sink, pollIntervalFor(commandLine_), timeScale);
        if (follower.awaitManagementSocket(stop)) {
            follower.clearSynchronizationUncertain();
            follower.follow(stop);
        }
        ptp4l.stop(ptp4lStopBound);
        return 0;
    } catch (const std::exception& error) {
        printError(error.what());
        return 1;
    }
}

}  // namespace ptpd::linuxptp
