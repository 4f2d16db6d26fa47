// ptpd_wrapper's link to a host that stops answering for a while, or
// ends, and what it costs the host and the disk while nothing changes: the
// reference host from the stage with one simulated instance.
#include <gtest/gtest.h>
#include <sys/time.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <ctime>
#include <fstream>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "tests/common/file_renames.h"
#include "tests/common/process_runner.h"
#include "tests/common/temporary_directory.h"
#include "tests/common/text_lines.h"
#include "tests/tools/instance_files.h"
#include "tools/ptpd_wrapper/base/json_status.h"

namespace {

using namespace std::chrono_literals;
using testsupport::FileRenames;
using testsupport::linesContaining;
using testsupport::run;
using testsupport::TemporaryDirectory;
using instancefiles::daemonIsGone;

const std::string launcher = MARLET_STAGE_LAUNCHER;

std::string instanceConfiguration(const std::string& statusFile) {
    return "{\"interface\": \"eth0\", \"logSyncInterval\": -1, \"statusFile\": \"" + statusFile +
           "\"}";
}

std::optional<std::string> fieldOf(const std::string& statusFile, const std::string& name) {
    std::ifstream in(statusFile);
    for (std::string line; std::getline(in, line);) {
        if (line.rfind(name + ": ", 0) == 0) return line.substr(name.size() + 2);
    }
    return std::nullopt;
}

std::optional<std::string> waitForField(const std::string& statusFile, const std::string& name,
                                        std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    do {
        if (auto value = fieldOf(statusFile, name)) return value;
        std::this_thread::sleep_for(20ms);
    } while (std::chrono::steady_clock::now() < deadline);
    return std::nullopt;
}

// Milliseconds since midnight, local time, as the host's call log stamps
// its lines ("HH:MM:SS.mmm").
long long millisecondsOfDayNow() {
    timeval now{};
    gettimeofday(&now, nullptr);
    tm local{};
    localtime_r(&now.tv_sec, &local);
    return ((local.tm_hour * 60LL + local.tm_min) * 60 + local.tm_sec) * 1000 + now.tv_usec / 1000;
}

std::optional<long long> millisecondsOfDay(const std::string& line) {
    int h = 0, m = 0, s = 0, ms = 0;
    if (std::sscanf(line.c_str(), "%2d:%2d:%2d.%3d  #", &h, &m, &s, &ms) != 4) return std::nullopt;
    return ((h * 60LL + m) * 60 + s) * 1000 + ms;
}

// The delay from moment to the first logged call of the kind after it.
std::optional<long long> firstCallAfter(const std::string& log, const std::string& call,
                                        long long moment) {
    for (const std::string& line : linesContaining(log, "  #1 eth0  " + call)) {
        const auto stamp = millisecondsOfDay(line);
        if (stamp && *stamp >= moment) return *stamp - moment;
    }
    return std::nullopt;
}

TEST(HostLink, CallsResumeSoonAfterAStoppedHostContinues) {
    TemporaryDirectory dir;
    const std::string statusFile = dir.file("eth0.status");
    long long resumedAt = -1;
    const auto result =
        run(launcher, {"--duration", "30", instanceConfiguration(statusFile)}, [&](pid_t host) {
            if (!waitForField(statusFile, "selectedByHost", 10s)) return;
            std::this_thread::sleep_for(1s);
            // Stopped past the client's 5 s call time-out, the one bound
            // that makes the host unreachable (it is the client's own).
            kill(host, SIGSTOP);
            std::this_thread::sleep_for(7s);
            resumedAt = millisecondsOfDayNow();
            kill(host, SIGCONT);
            // The calls are to resume within 2 s: a second of slack, then
            // the run is over (a stop asked for ends it with 0).
            std::this_thread::sleep_for(3s);
            kill(host, SIGTERM);
        });
    ASSERT_GE(resumedAt, 0) << "the daemon never reported\n" << result.output << result.errors;
    EXPECT_EQ(result.exitStatus, 0) << result.errors;

    const auto adjusted = firstCallAfter(result.output, "adjustTime  ", resumedAt);
    const auto quality = firstCallAfter(result.output, "setTRQuality  ", resumedAt);
    const auto metaData = firstCallAfter(result.output, "updateMetaData  ", resumedAt);
    ASSERT_TRUE(adjusted && quality && metaData) << result.output;
    std::printf(
        "from SIGCONT to the first call resumed: %lld ms (quality %lld ms, metadata %lld ms)\n",
        *adjusted, *quality, *metaData);
    EXPECT_LE(*adjusted, 2000);
    // The latest quality and metadata go out again at once, not only at
    // their next change or announce.
    EXPECT_LE(*quality, 2000);
    EXPECT_LE(*metaData, 2000);

    EXPECT_EQ(linesContaining(result.output, "FAILURE REPORT").size(), 0u);
    EXPECT_EQ(linesContaining(result.errors, "ptpd_wrapper: host unreachable").size(), 1u)
        << result.errors;
    EXPECT_EQ(linesContaining(result.errors, "ptpd_wrapper: host reachable again").size(), 1u)
        << result.errors;
    EXPECT_EQ(linesContaining(result.errors, "refused by the host").size(), 0u) << result.errors;
}

TEST(HostLink, DaemonEndsSoonAfterItsHostIsKilled) {
    TemporaryDirectory dir;
    const std::string statusFile = dir.file("eth0.status");
    pid_t daemon = -1;
    std::optional<long long> endedAfterMs;
    run(launcher, {"--duration", "30", instanceConfiguration(statusFile)}, [&](pid_t host) {
        const auto pid = waitForField(statusFile, "pid", 10s);
        if (!pid) return;
        daemon = std::stoi(*pid);
        kill(host, SIGKILL);
        const auto killed = std::chrono::steady_clock::now();
        while (!daemonIsGone(daemon) && std::chrono::steady_clock::now() - killed < 10s) {
            std::this_thread::sleep_for(5ms);
        }
        if (daemonIsGone(daemon)) {
            endedAfterMs = std::chrono::duration_cast<std::chrono::milliseconds>(
                               std::chrono::steady_clock::now() - killed)
                               .count();
        } else {
            kill(daemon, SIGKILL);  // it holds the host's output open
        }
    });
    ASSERT_GT(daemon, 0) << "the daemon never reported";
    ASSERT_TRUE(endedAfterMs) << "the daemon outlived its host";
    std::printf("from the host's death to the daemon's end: %lld ms\n", *endedAfterMs);
    EXPECT_LE(*endedAfterMs, 2000);
    EXPECT_EQ(fieldOf(statusFile, "running"), "no");
}

// The daemon's JSON status as it is now; nullopt while it cannot be read.
std::optional<ptpd::JsonStatus> readStatus(const std::string& path) {
    std::ifstream in(path);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ptpd::JsonStatus status;
    std::string error;
    if (!ptpd::parseJsonStatus(text, &status, &error)) return std::nullopt;
    return status;
}

// Host log lines of the call from one moment to another (milliseconds of
// the day).
size_t callsBetween(const std::string& log, const std::string& call, long long from, long long to) {
    size_t count = 0;
    for (const std::string& line : linesContaining(log, "  #1 eth0  " + call)) {
        const auto stamp = millisecondsOfDay(line);
        if (stamp && *stamp >= from && *stamp < to) ++count;
    }
    return count;
}

// At 1 Sync/s with nothing changing, 8 s cost the host no metadata update,
// while the daemon still asks the selection every second; the status file
// is replaced for the offset at most once a second, the JSON status too.
TEST(HostLink, SteadyInstanceSendsNoMetaDataYetAsksTheSelectionEachSecond) {
    TemporaryDirectory dir;
    const std::string runDirectory = dir.file("run");
    const std::string config =
        dir.write("ptp.conf", "engine = simulated\nrunDirectory = " + runDirectory + "\n");
    const std::string statusFile = dir.file("eth0.status");
    const std::string jsonStatus = runDirectory + "/eth0.json";
    const std::string instance =
        "{\"interface\": \"eth0\", \"logSyncInterval\": 0, \"logAnnounceInterval\": 0, "
        "\"statusFile\": \"" +
        statusFile + "\", \"configFile\": \"" + config + "\"}";
    constexpr auto window = 8s;
    std::optional<ptpd::JsonStatus> before, after;
    long long from = -1, to = -1;
    int statusRenames = -1, jsonRenames = -1;
    const auto result = run(launcher, {"--duration", "26", instance}, [&](pid_t) {
        const auto settleBy = std::chrono::steady_clock::now() + 15s;
        auto locked = [&] {
            const auto status = readStatus(jsonStatus);
            return status && status->portState == "SLAVE" && status->clockState == "LOCKED";
        };
        while (!locked() && std::chrono::steady_clock::now() < settleBy)
            std::this_thread::sleep_for(50ms);
        if (!locked()) return;
        // SLAVE's variance settles over the first Syncs; then nothing changes.
        std::this_thread::sleep_for(3s);
        FileRenames renames({dir.path(), runDirectory});
        if (!renames.watching()) return;
        from = millisecondsOfDayNow();
        before = readStatus(jsonStatus);
        renames.countUntil(std::chrono::steady_clock::now() + window);
        after = readStatus(jsonStatus);
        to = millisecondsOfDayNow();
        statusRenames = renames.of("eth0.status");
        jsonRenames = renames.of("eth0.json");
    });
    ASSERT_EQ(result.exitStatus, 0) << result.errors;
    ASSERT_TRUE(before && after) << "never LOCKED\n" << result.output << result.errors;
    const double samples =
        static_cast<double>(after->counters.samplesRelayed - before->counters.samplesRelayed);
    const double selection =
        static_cast<double>(after->counters.selectionCalls - before->counters.selectionCalls);
    const size_t metaData = callsBetween(result.output, "updateMetaData  ", from, to);
    std::printf(
        "in %lld ms at 1 Sync/s: %.0f samples, %zu updateMetaData, %.0f selection calls, "
        "%d status file and %d JSON status renames\n",
        to - from, samples, metaData, selection, statusRenames, jsonRenames);
    EXPECT_GE(samples, 5) << "the instance went on measuring";
    EXPECT_EQ(metaData, 0u) << "nothing changed\n" << result.output;
    // Once a second, isSelected and getSelectedMetaData; the status's
    // counters may be up to a second old at either end.
    EXPECT_GE(selection, 2 * 5) << result.output;
    EXPECT_LE(selection, 2 * 11) << "not much more often either";
    EXPECT_GE(statusRenames, 1) << "the offset still reaches the status file";
    EXPECT_LE(statusRenames, 9);
    EXPECT_LE(jsonRenames, 9);
    EXPECT_EQ(after->counters.hostCallsFailed, 0u);
}

}  // namespace
