// The daemons' JSON status and marlet-status, against daemons that the
// staged reference host runs with a daemon configuration of the test's own
// (its run directory in the test's folder).
#include <cjson/cJSON.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <tuple>
#include <utility>
#include <vector>

#include "tests/common/process_runner.h"
#include "tests/common/temporary_directory.h"
#include "tests/common/text_lines.h"
#include "tests/tools/staged_host.h"

namespace {

using namespace std::chrono_literals;
using testsupport::linesContaining;
using testsupport::ProgramResult;
using testsupport::run;
using testsupport::TemporaryDirectory;
using stagedhost::hostLauncher;
using stagedhost::waitFor;
using Clock = std::chrono::steady_clock;

const std::string statusLauncher = MARLET_STAGE_STATUS_LAUNCHER;
const std::string statusTool = MARLET_STATUS_PATH;

struct JsonDeleter {
    void operator()(cJSON* json) const { cJSON_Delete(json); }
};
using Json = std::unique_ptr<cJSON, JsonDeleter>;

Json readJson(const std::string& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return Json(cJSON_Parse(text.str().c_str()));
}

const cJSON* member(const cJSON* object, const char* name) {
    return cJSON_GetObjectItemCaseSensitive(object, name);
}

double number(const cJSON* object, const char* name) {
    const cJSON* item = member(object, name);
    return cJSON_IsNumber(item) ? item->valuedouble : -1.0;
}

std::string text(const cJSON* object, const char* name) {
    const cJSON* item = member(object, name);
    return cJSON_IsString(item) ? item->valuestring : "";
}

std::vector<std::string> cellsOf(const std::string& table, const std::string& interface);

// Two fast simulated instances whose daemons keep their run files in the
// test's own folder.
class RunningDaemons : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_FALSE(dir_.path().empty());
        runDirectory_ = dir_.file("run");
        config_ =
            dir_.write("ptp.conf", "engine = simulated\nrunDirectory = " + runDirectory_ + "\n");
    }

    std::string configuration(const std::string& interface) const {
        return "{\"interface\": \"" + interface +
               "\", \"logSyncInterval\": -3, \"logAnnounceInterval\": -1, \"statusFile\": \"" +
               dir_.file(interface + ".status") + "\", \"configFile\": \"" + config_ + "\"}";
    }

    // The host runs for the duration while whileRunning looks at it.
    ProgramResult runHost(double seconds, const std::function<void(pid_t)>& whileRunning) {
        return run(
            hostLauncher,
            {"--duration", std::to_string(seconds), configuration("ethA"), configuration("ethB")},
            whileRunning);
    }

    ProgramResult status(std::vector<std::string> args) const {
        args.insert(args.begin(), {"--run-directory", runDirectory_});
        return run(statusTool, args);
    }

    std::string jsonPath(const std::string& stem) const {
        return runDirectory_ + "/" + stem + ".json";
    }

    TemporaryDirectory dir_;
    std::string runDirectory_;
    std::string config_;
};

TEST_F(RunningDaemons, KeepAJsonStatusNamedByTheirStatusFile) {
    std::vector<double> updates;  // updatedMonotonicNs as the file changes
    Json slave;
    mode_t directoryMode = 0;
    const auto result = runHost(8, [&](pid_t host) {
        waitFor(
            [&] {
                Json json = readJson(jsonPath("ethA"));
                if (!json) return false;
                const double updated = number(json.get(), "updatedMonotonicNs");
                if (updates.empty() || updates.back() != updated) updates.push_back(updated);
                if (text(json.get(), "portState") == "SLAVE" && updates.size() >= 4) {
                    slave = std::move(json);
                    return true;
                }
                return false;
            },
            7s);
        struct stat info {};
        if (stat(runDirectory_.c_str(), &info) == 0) directoryMode = info.st_mode & 07777;
        EXPECT_TRUE(std::filesystem::exists(jsonPath("ethB")));
        kill(host, SIGTERM);  // seen enough: a stop asked for is as clean as the duration's end
    });
    ASSERT_EQ(result.exitStatus, 0) << result.errors << result.output;
    ASSERT_TRUE(slave) << "ethA never reached SLAVE in its JSON status\n" << result.output;
    EXPECT_EQ(directoryMode, 0755u);

    const cJSON* status = slave.get();
    EXPECT_EQ(text(status, "interface"), "ethA");
    EXPECT_EQ(text(status, "key"), "ethA");
    EXPECT_EQ(text(status, "statusFile"), dir_.file("ethA.status"));
    EXPECT_EQ(number(status, "rpcServerInst"), 0);
    EXPECT_EQ(text(status, "engine"), "simulated");
    EXPECT_EQ(number(status, "syncIntervalSeconds"), 0.125);
    EXPECT_FALSE(text(status, "instID").empty());
    EXPECT_FALSE(text(status, "startTime").empty());
    // The instID and pid inside are those the daemon's status file names.
    std::ifstream statusFile(dir_.file("ethA.status"));
    const std::string statusText((std::istreambuf_iterator<char>(statusFile)), {});
    EXPECT_NE(statusText.find("instID: " + text(status, "instID") + "\n"), std::string::npos);
    EXPECT_NE(statusText.find("pid: " + std::to_string(static_cast<long>(number(status, "pid")))),
              std::string::npos);

    const cJSON* grandmaster = member(status, "grandmaster");
    // As linuxptp and pmc write a clock identity: "001b21.fffe.b1e5b0".
    const std::string identity = text(grandmaster, "identity");
    EXPECT_EQ(identity.size(), 18u) << identity;
    EXPECT_EQ(identity.substr(0, 12), "001b21.fffe.") << identity;
    EXPECT_EQ(number(grandmaster, "clockClass"), 6);
    EXPECT_GE(number(grandmaster, "clockAccuracy"), 0x21);
    EXPECT_LE(number(grandmaster, "clockAccuracy"), 0x23);
    EXPECT_GT(number(grandmaster, "offsetScaledLogVariance"), 0);
    EXPECT_EQ(number(grandmaster, "stepsRemoved"), 1);
    EXPECT_TRUE(cJSON_IsNumber(member(status, "lastOffsetNs")));
    EXPECT_GT(number(status, "meanPathDelayNs"), 0);
    EXPECT_GT(number(member(status, "lastSample"), "monotonicNs"), 0);
    EXPECT_FALSE(text(member(status, "lastSample"), "wallTime").empty());
    const cJSON* counters = member(status, "counters");
    EXPECT_GT(number(counters, "samplesRelayed"), 0);
    EXPECT_GT(number(counters, "qualityReports"), 0);
    EXPECT_EQ(number(counters, "hostCallsFailed"), 0);
    EXPECT_EQ(number(counters, "ptp4lRestarts"), 0);
    EXPECT_TRUE(cJSON_IsBool(member(status, "selectedByHost")));
    EXPECT_TRUE(cJSON_IsNull(member(status, "managementSocket")));

    // At most one write a second, though samples come eight times as often
    // (a little slack for the clock readings on either side of a write).
    for (size_t i = 1; i < updates.size(); ++i) {
        EXPECT_GE(updates[i] - updates[i - 1], 0.9e9) << "write " << i;
    }
    // A clean stop removes the files and leaves the directory.
    EXPECT_TRUE(std::filesystem::is_empty(runDirectory_));
}

TEST_F(RunningDaemons, StatusToolShowsEveryInstanceAndWhetherOneIsSlave) {
    ProgramResult table, json, stoppedOne, ended;
    // The run ends at its duration, not by a signal, since the exit status
    // after a killed daemon is checked: long enough for the waits below as
    // they take on a loaded machine (about 5 s), short of wasting 20 s.
    const auto result = runHost(14, [&](pid_t) {
        // A daemon learns whether the host selected it only with its next
        // metadata call and rewrites its file at most once a second, so the
        // files may briefly show none or both selected: wait for them to agree.
        const bool bothSlave = waitFor(
            [&] {
                table = status({});
                return table.exitStatus == 0 &&
                       linesContaining(table.output, "SLAVE ").size() == 2 &&
                       linesContaining(table.output, "*SLAVE").size() == 1;
            },
            15s);
        json = status({"--json"});
        if (!bothSlave) return;
        // A daemon that stops sampling is stale after 3 sync intervals and
        // the file's rewrite period.
        Json b = readJson(jsonPath("ethB"));
        const pid_t pidB = static_cast<pid_t>(number(b.get(), "pid"));
        kill(pidB, SIGSTOP);
        waitFor(
            [&] {
                stoppedOne = status({});
                return !linesContaining(stoppedOne.output, "SLAVE?").empty();
            },
            5s);
        kill(pidB, SIGCONT);
        // A daemon killed outright cannot remove its file.
        Json a = readJson(jsonPath("ethA"));
        kill(static_cast<pid_t>(number(a.get(), "pid")), SIGKILL);
        waitFor(
            [&] {
                ended = status({});
                return !linesContaining(ended.output, " ended ").empty();
            },
            5s);
    });
    EXPECT_EQ(result.exitStatus, 1) << "an instance was killed";

    ASSERT_EQ(table.exitStatus, 0) << table.output << table.errors;
    const auto header = linesContaining(table.output, "INTERFACE");
    ASSERT_EQ(header.size(), 1u) << table.output;
    for (const char* column : {"HOST", "KEY", "PORT", "STATE", "GRANDMASTER", "CLASS", "ACC", "VAR",
                               "OFFSET", "AGE", "SAMPLES", "STATUS FILE"}) {
        EXPECT_NE(header[0].find(column), std::string::npos) << column;
    }
    const auto rowA = linesContaining(table.output, "ethA ");
    ASSERT_EQ(rowA.size(), 1u) << table.output;
    EXPECT_NE(rowA[0].find(" 001b21.fffe."), std::string::npos) << rowA[0];
    EXPECT_NE(rowA[0].find(" ns "), std::string::npos) << rowA[0];
    EXPECT_NE(rowA[0].find(" s "), std::string::npos) << rowA[0];
    EXPECT_NE(rowA[0].find(" 0x2"), std::string::npos) << "clockAccuracy in hex: " << rowA[0];
    EXPECT_NE(rowA[0].find(dir_.file("ethA.status")), std::string::npos) << rowA[0];
    EXPECT_EQ(linesContaining(table.output, "ethB ").size(), 1u);
    // The host selects exactly one of the two.
    EXPECT_EQ(linesContaining(table.output, "*SLAVE").size(), 1u) << table.output;

    ASSERT_EQ(json.exitStatus, 0) << json.errors;
    Json document(cJSON_Parse(json.output.c_str()));
    ASSERT_TRUE(document) << json.output;
    EXPECT_TRUE(cJSON_IsTrue(member(document.get(), "synchronized")));
    const cJSON* instances = member(document.get(), "instances");
    ASSERT_EQ(cJSON_GetArraySize(instances), 2);
    EXPECT_EQ(text(cJSON_GetArrayItem(instances, 0), "interface"), "ethA");
    EXPECT_EQ(text(cJSON_GetArrayItem(instances, 1), "interface"), "ethB");
    EXPECT_GT(number(cJSON_GetArrayItem(instances, 0), "deviation"), 0);
    EXPECT_TRUE(cJSON_IsFalse(member(cJSON_GetArrayItem(instances, 0), "stale")));

    EXPECT_EQ(linesContaining(stoppedOne.output, "ethB ").size(), 1u);
    EXPECT_EQ(linesContaining(stoppedOne.output, "SLAVE?").size(), 1u) << stoppedOne.output;
    EXPECT_NE(linesContaining(stoppedOne.output, "SLAVE?")[0].find("ethB"), std::string::npos);
    EXPECT_EQ(stoppedOne.exitStatus, 0) << "ethA is still a fresh SLAVE";
    EXPECT_EQ(linesContaining(ended.output, " ended ").size(), 1u) << ended.output;
    EXPECT_NE(linesContaining(ended.output, " ended ")[0].find("ethA"), std::string::npos);
}

// The host restarts an instance whose daemon was killed: the new daemon,
// under a new instance number, keeps the key the host's status file gives
// (ptp-ethA_1.status: "ethA_1"), so the row is updated, never added.
TEST_F(RunningDaemons, ARestartedInstanceKeepsItsKeyAndItsOneRow) {
    const std::string statusDir = dir_.file("status");
    ASSERT_EQ(mkdir(statusDir.c_str(), 0755), 0);
    const std::string ethA =
        "{\"interface\": \"ethA\", \"logSyncInterval\": -3, \"logAnnounceInterval\": -1, "
        "\"configFile\": \"" +
        config_ + "\"}";
    long firstPid = 0, firstInstance = -1, secondPid = 0, secondInstance = -1;
    size_t mostRows = 0;
    ProgramResult table;
    const auto rowsOfA = [&](const ProgramResult& report) {
        Json document(cJSON_Parse(report.output.c_str()));
        std::vector<std::pair<long, long>> rows;  // pid, rpcServerInst
        const cJSON* instance = nullptr;
        cJSON_ArrayForEach(instance, member(document.get(), "instances")) {
            if (text(instance, "interface") != "ethA") continue;
            EXPECT_EQ(text(instance, "key"), "ethA_1");
            if (!cJSON_IsTrue(member(instance, "ended"))) {
                rows.emplace_back(static_cast<long>(number(instance, "pid")),
                                  static_cast<long>(number(instance, "rpcServerInst")));
            } else {
                rows.emplace_back(0, -1);
            }
        }
        mostRows = std::max(mostRows, rows.size());
        return rows;
    };
    const auto result =
        run(hostLauncher, {"--duration", "40", "--status-dir", statusDir, ethA}, [&](pid_t host) {
            const bool first = waitFor(
                [&] {
                    const auto rows = rowsOfA(status({"--json"}));
                    if (rows.size() != 1 || rows[0].first == 0) return false;
                    std::tie(firstPid, firstInstance) = rows[0];
                    return true;
                },
                15s);
            if (!first) return;
            kill(static_cast<pid_t>(firstPid), SIGKILL);
            waitFor(
                [&] {
                    const auto rows = rowsOfA(status({"--json"}));
                    if (rows.size() != 1 || rows[0].first == 0 || rows[0].first == firstPid)
                        return false;
                    std::tie(secondPid, secondInstance) = rows[0];
                    return true;
                },
                20s);
            table = status({});
            kill(host, SIGTERM);  // the launcher execs the host
        });
    ASSERT_GT(firstPid, 0) << "ethA never showed\n" << result.output << result.errors;
    ASSERT_GT(secondPid, 0) << "no restarted daemon showed\n" << result.output << result.errors;
    EXPECT_EQ(mostRows, 1u) << "a restart added a row";
    EXPECT_GT(secondInstance, firstInstance) << "the restart initialized the instance again";
    EXPECT_EQ(linesContaining(result.output, "  #1 ethA  restart  in ").size(), 1u)
        << result.output;
    // The same key in the table and before the lines of both daemons.
    const std::vector<std::string> cells = cellsOf(table.output, "ethA");
    ASSERT_GE(cells.size(), 3u) << table.output;
    EXPECT_EQ(cells[0], "#1");
    EXPECT_EQ(cells[2], "ethA_1");
    EXPECT_EQ(cells.back(), statusDir + "/ptp-ethA_1.status");
    EXPECT_GE(linesContaining(result.output + result.errors, "ethA_1 ptpd_wrapper: ").size(), 2u)
        << result.output << result.errors;
    EXPECT_TRUE(linesContaining(result.output + result.errors, "ethA-").empty())
        << result.output << result.errors;
}

TEST_F(RunningDaemons, StatusToolExitsNonZeroWithoutASlave) {
    ASSERT_EQ(mkdir(runDirectory_.c_str(), 0755), 0);
    const struct {
        std::vector<std::string> args;
        int exitStatus;
        const char* expected;  // in standard output, or error when not 0
    } cases[] = {
        {{}, 1, "INTERFACE"},
        {{"--json"}, 1, "\"synchronized\":\tfalse"},
        {{"--bogus"}, 2, "unknown or incomplete option --bogus"},
        {{"--watch", "0"}, 2, "bad watch interval 0"},
        {{"--version"}, 0, "marlet-status "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.expected);
        const auto result = status(c.args);
        EXPECT_EQ(result.exitStatus, c.exitStatus) << result.errors;
        EXPECT_NE((c.exitStatus == 2 ? result.errors : result.output).find(c.expected),
                  std::string::npos)
            << result.output << result.errors;
    }
    const auto missing = run(statusTool, {"--run-directory", dir_.file("absent")});
    EXPECT_EQ(missing.exitStatus, 2);
    EXPECT_NE(missing.errors.find("cannot read the run directory"), std::string::npos);
    const auto help = run(statusTool, {"-h"});
    EXPECT_EQ(help.exitStatus, 0);
    EXPECT_NE(help.output.find("usage: marlet-status"), std::string::npos);
}

// ---- marlet-status on status files of the test's own

int64_t monotonicNow() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<int64_t>(now.tv_sec) * 1000000000 + now.tv_nsec;
}

// A process id that no process has now: a child's, once reaped.
long endedPid() {
    const pid_t child = fork();
    if (child == 0) _exit(0);
    waitpid(child, nullptr, 0);
    return child;
}

struct StatusFile {
    const char* interface;
    const char* portState;
    const char* clockState;  // nullptr: a daemon that gives none
    double sampleAgeSeconds;
    double syncIntervalSeconds;
    bool running;
};

std::string statusJson(const StatusFile& file, long endedProcess) {
    const int64_t sampled = monotonicNow() - static_cast<int64_t>(file.sampleAgeSeconds * 1e9);
    const long pid = file.running ? static_cast<long>(getpid()) : endedProcess;
    std::string json = std::string("{\"interface\": \"") + file.interface +
                       "\", \"rpcServerInst\": 0, \"pid\": " + std::to_string(pid) +
                       ", \"syncIntervalSeconds\": " + std::to_string(file.syncIntervalSeconds) +
                       ", \"portState\": \"" + file.portState + "\", ";
    if (file.clockState != nullptr) {
        json += std::string("\"clockState\": \"") + file.clockState + "\", \"reason\": \"" +
                file.clockState + ": as the test wrote it\", ";
    }
    return json + "\"lastSample\": {\"monotonicNs\": " + std::to_string(sampled) +
           "}, \"counters\": {\"samplesRelayed\": 5}}";
}

// The words of the interface's one row: HOST, INTERFACE, KEY, PORT (with
// its "*" when selected), STATE, ...; empty when there is not one row.
std::vector<std::string> cellsOf(const std::string& table, const std::string& interface) {
    const auto rows = linesContaining(table, " " + interface + " ");
    if (rows.size() != 1) return {};
    std::istringstream words(rows[0]);
    std::vector<std::string> cells;
    for (std::string word; words >> word;) cells.push_back(word);
    return cells;
}

std::string clockStateCell(const std::string& table, const std::string& interface) {
    const std::vector<std::string> cells = cellsOf(table, interface);
    return cells.size() > 4 ? cells[4] : "no single row";
}

TEST(StatusFiles, TheClockStateIsShownAndOnlyAFreshLockedInstanceCountsAsSynchronized) {
    const long ended = endedPid();
    const struct {
        const char* what;
        std::vector<StatusFile> files;
        std::vector<std::string> states;  // the STATE cell of each file's row
        int exitStatus;
    } cases[] = {
        {"locked and fresh", {{"ethL", "SLAVE", "LOCKED", 0.2, 0.125, true}}, {"LOCKED"}, 0},
        {"holdover is not synchronized, though the port is SLAVE",
         {{"ethH", "SLAVE", "HOLDOVER", 0.2, 0.125, true}},
         {"HOLDOVER"},
         1},
        {"freerun", {{"ethF", "LISTENING", "FREERUN", 0.2, 0.125, true}}, {"FREERUN"}, 1},
        // The daemon keeps LOCKED up to max(4 x 0.125 s, 1 s) + 0.5 s; the
        // file may be a second older than that.
        {"locked, sample 2 s old: within the bound",
         {{"ethL", "SLAVE", "LOCKED", 2.0, 0.125, true}},
         {"LOCKED"},
         0},
        {"locked, sample 4 s old: stale",
         {{"ethL", "SLAVE", "LOCKED", 4.0, 0.125, true}},
         {"LOCKED?"},
         1},
        {"slow sync, sample 5 s old: within the bound",
         {{"ethL", "SLAVE", "LOCKED", 5.0, 1.0, true}},
         {"LOCKED"},
         0},
        {"slow sync, sample 7 s old: stale",
         {{"ethL", "SLAVE", "LOCKED", 7.0, 1.0, true}},
         {"LOCKED?"},
         1},
        {"a daemon that ended", {{"ethE", "SLAVE", "LOCKED", 0.2, 0.125, false}}, {"-"}, 1},
        {"an older daemon: SLAVE and fresh",
         {{"ethO", "SLAVE", nullptr, 0.2, 0.125, true}},
         {"-"},
         0},
        {"an older daemon: SLAVE but stale",
         {{"ethO", "SLAVE", nullptr, 10.0, 0.125, true}},
         {"-"},
         1},
        {"one locked among others",
         {{"ethA", "SLAVE", "HOLDOVER", 0.2, 0.125, true},
          {"ethB", "SLAVE", "LOCKED", 0.2, 0.125, true},
          {"ethC", "FAULTY", "FREERUN", 0.2, 0.125, true}},
         {"HOLDOVER", "LOCKED", "FREERUN"},
         0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TemporaryDirectory dir;
        for (const StatusFile& file : c.files) {
            dir.write(std::string(file.interface) + "-0.json", statusJson(file, ended));
        }
        const ProgramResult table = run(statusTool, {"--run-directory", dir.path()});
        EXPECT_EQ(table.exitStatus, c.exitStatus) << table.output << table.errors;
        for (size_t i = 0; i < c.files.size(); ++i) {
            EXPECT_EQ(clockStateCell(table.output, c.files[i].interface), c.states[i])
                << table.output;
        }
        const ProgramResult json = run(statusTool, {"--run-directory", dir.path(), "--json"});
        EXPECT_EQ(json.exitStatus, c.exitStatus);
        Json document(cJSON_Parse(json.output.c_str()));
        ASSERT_TRUE(document) << json.output;
        EXPECT_EQ(cJSON_IsTrue(member(document.get(), "synchronized")), c.exitStatus == 0);
        const cJSON* instances = member(document.get(), "instances");
        ASSERT_EQ(cJSON_GetArraySize(instances), static_cast<int>(c.files.size()));
        for (size_t i = 0; i < c.files.size(); ++i) {
            // Sorted by interface, as the files are in each case.
            const cJSON* instance = cJSON_GetArrayItem(instances, static_cast<int>(i));
            const char* expected = c.files[i].clockState;
            EXPECT_EQ(text(instance, "clockState"), expected ? expected : "");
            EXPECT_EQ(cJSON_IsNull(member(instance, "clockState")), expected == nullptr);
            EXPECT_EQ(text(instance, "reason"),
                      expected ? std::string(expected) + ": as the test wrote it" : "");
        }
    }
}

TEST(StatusFiles, TheTableHasAPortAndAStateColumn) {
    TemporaryDirectory dir;
    dir.write("ethL-0.json",
              statusJson({"ethL", "SLAVE", "HOLDOVER", 0.2, 0.125, true}, endedPid()));
    const ProgramResult table = run(statusTool, {"--run-directory", dir.path()});
    const auto header = linesContaining(table.output, "INTERFACE");
    ASSERT_EQ(header.size(), 1u) << table.output;
    const size_t port = header[0].find("PORT"), state = header[0].find("STATE");
    ASSERT_NE(port, std::string::npos);
    ASSERT_NE(state, std::string::npos);
    EXPECT_LT(port, state);
    const auto row = linesContaining(table.output, "ethL ");
    ASSERT_EQ(row.size(), 1u);
    // Each cell starts under its heading.
    EXPECT_EQ(row[0].find("SLAVE"), port);
    EXPECT_EQ(row[0].find("HOLDOVER"), state);
}

// A status as a daemon of this build writes it, with the names and the
// grandmaster's quality the test gives.
struct NamedStatus {
    const char* key;
    const char* interface;
    const char* statusFile;
    const char* instID;
    const char* startTime;
    bool running;
};

std::string namedStatusJson(const NamedStatus& file, long endedProcess) {
    const long pid = file.running ? static_cast<long>(getpid()) : endedProcess;
    return std::string("{\"key\": \"") + file.key + "\", \"interface\": \"" + file.interface +
           "\", \"statusFile\": \"" + file.statusFile + "\", \"instID\": \"" + file.instID +
           "\", \"rpcServerInst\": 4, \"pid\": " + std::to_string(pid) + ", \"startTime\": \"" +
           file.startTime +
           "\", \"syncIntervalSeconds\": 0.125, \"portState\": \"SLAVE\", \"clockState\": "
           "\"LOCKED\","
           " \"grandmaster\": {\"identity\": \"001b21.fffe.b1e5b0\", \"clockClass\": 6,"
           " \"clockAccuracy\": 33, \"offsetScaledLogVariance\": 20061, \"stepsRemoved\": 1},"
           " \"lastOffsetNs\": -12, \"lastSample\": {\"monotonicNs\": " +
           std::to_string(monotonicNow() - 300000000) + "}, \"counters\": {\"samplesRelayed\": 9}}";
}

// Each column as pmc and chronyc users read it: the host's number, the
// daemon's key and status file side by side, the grandmaster's quality in
// pmc's hex, the offset with its unit.
TEST(StatusFiles, TheColumnsMapTheHostsNumberKeyAndStatusFile) {
    const long ended = endedPid();
    const struct {
        const char* what;
        NamedStatus file;
        std::vector<std::string>
            cells;  // HOST INTERFACE KEY PORT STATE GRANDMASTER CLASS ACC VAR OFFSET
    } cases[] = {
        {"the reference host's own naming",
         {"eth0_1", "eth0", "/run/marlet/ptp-eth0_1.status", "55d0c3a1b2c0", "2027-01-01T00:00:00Z",
          true},
         {"#1", "eth0", "eth0_1", "SLAVE", "LOCKED", "001b21.fffe.b1e5b0", "6", "0x21", "0x4e5d",
          "-12", "ns"}},
        {"a later host number",
         {"eth1_12", "eth1", "/run/marlet/ptp-eth1_12.status", "55d0c3a1b2c0",
          "2027-01-01T00:00:00Z", true},
         {"#12", "eth1", "eth1_12"}},
        {"the plug-in's default names the instID, not a host number",
         {"eth0_7f00aa10", "eth0", "/var/run/ptp-eth0_7f00aa10.status", "7f00aa10",
          "2027-01-01T00:00:00Z", true},
         {"-", "eth0", "eth0_7f00aa10"}},
        {"an instID of digits only is still no host number",
         {"eth0_1234", "eth0", "/var/run/ptp-eth0_1234.status", "1234", "2027-01-01T00:00:00Z",
          true},
         {"-", "eth0", "eth0_1234"}},
        {"a number, but not the host's naming",
         {"vslave_3", "vslave", "/tmp/demo/vslave_3.status", "55d0c3a1b2c0", "2027-01-01T00:00:00Z",
          true},
         {"-", "vslave", "vslave_3"}},
        {"a status file named otherwise",
         {"vslave", "vslave", "/tmp/demo/vslave.status", "55d0c3a1b2c0", "2027-01-01T00:00:00Z",
          true},
         {"-", "vslave", "vslave"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TemporaryDirectory dir;
        dir.write(std::string(c.file.key) + ".json", namedStatusJson(c.file, ended));
        const ProgramResult table = run(statusTool, {"--run-directory", dir.path()});
        EXPECT_EQ(table.exitStatus, 0) << table.output << table.errors;
        const std::vector<std::string> cells = cellsOf(table.output, c.file.interface);
        ASSERT_GE(cells.size(), c.cells.size()) << table.output;
        for (size_t i = 0; i < c.cells.size(); ++i)
            EXPECT_EQ(cells[i], c.cells[i]) << "column " << i;
        EXPECT_EQ(cells.back(), c.file.statusFile) << "the last column";
        const ProgramResult json = run(statusTool, {"--run-directory", dir.path(), "--json"});
        Json document(cJSON_Parse(json.output.c_str()));
        ASSERT_TRUE(document) << json.output;
        const cJSON* instance = cJSON_GetArrayItem(member(document.get(), "instances"), 0);
        EXPECT_EQ(text(instance, "key"), c.file.key);
        EXPECT_EQ(text(instance, "statusFile"), c.file.statusFile);
        const cJSON* host = member(instance, "hostNumber");
        EXPECT_EQ(cJSON_IsNumber(host) ? "#" + std::to_string(host->valueint) : "-", c.cells[0]);
    }
}

// A daemon killed outright leaves its file; a restarted instance writes
// under the same key, but a file of an older name for the same status file
// may be there too: one row per status file, the running daemon's.
TEST(StatusFiles, OneRowPerStatusFile) {
    const long ended = endedPid();
    const char* const file1 = "/run/marlet/ptp-eth0_1.status";
    const char* const file2 = "/run/marlet/ptp-eth0_2.status";
    const struct {
        const char* what;
        std::vector<NamedStatus> files;
        std::vector<std::string> ports;  // the PORT cell of each row, in order
    } cases[] = {
        {"an ended daemon and its running successor",
         {{"eth0-0", "eth0", file1, "a1", "2027-01-01T00:00:00Z", false},
          {"eth0_1", "eth0", file1, "a1", "2027-01-01T00:00:05Z", true}},
         {"SLAVE"}},
        {"the successor runs, though it started earlier by its file",
         {{"eth0_1", "eth0", file1, "a1", "2027-01-01T00:00:00Z", true},
          {"eth0-3", "eth0", file1, "a1", "2027-01-01T00:00:09Z", false}},
         {"SLAVE"}},
        {"both ended: the later one",
         {{"eth0-0", "eth0", file1, "a1", "2027-01-01T00:00:00Z", false},
          {"eth0_1", "eth0", file1, "a1", "2027-01-01T00:00:05Z", false}},
         {"ended"}},
        {"two status files are two instances",
         {{"eth0_1", "eth0", file1, "a1", "2027-01-01T00:00:00Z", false},
          {"eth0_2", "eth0", file2, "a2", "2027-01-01T00:00:05Z", true}},
         {"ended", "SLAVE"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TemporaryDirectory dir;
        for (const NamedStatus& file : c.files) {
            dir.write(std::string(file.key) + ".json", namedStatusJson(file, ended));
        }
        const ProgramResult table = run(statusTool, {"--run-directory", dir.path()});
        const auto rows = linesContaining(table.output, " eth0 ");
        ASSERT_EQ(rows.size(), c.ports.size()) << table.output;
        for (size_t i = 0; i < rows.size(); ++i) {
            std::istringstream words(rows[i]);
            std::string host, interface, key, port;
            words >> host >> interface >> key >> port;
            EXPECT_EQ(port, c.ports[i]) << rows[i];
        }
        if (c.ports.size() == 1) {
            // The kept one is the newer or running file: its key.
            const bool runningFirst = c.files[0].running && !c.files[1].running;
            const char* keptKey = runningFirst ? c.files[0].key : c.files[1].key;
            EXPECT_NE(rows[0].find(std::string(" ") + keptKey + " "), std::string::npos) << rows[0];
        }
    }
}

// The staged launcher reads the staged daemon configuration, whose run
// directory is in the stage; --watch repeats the table until stopped.
TEST(StagedStatusTool, FindsTheStagedRunDirectoryAndWatches) {
    ProgramResult watched;
    const auto begun = Clock::now();
    const auto result = run(hostLauncher, {"--duration", "6"}, [&](pid_t host) {
        waitFor([] { return !linesContaining(run(statusLauncher, {}).output, "eth0 ").empty(); },
                5s);
        watched = run(statusLauncher, {"--watch", "0.2"}, [](pid_t watcher) {
            std::this_thread::sleep_for(1500ms);  // the rounds to count
            kill(watcher, SIGTERM);
        });
        kill(host, SIGTERM);
    });
    EXPECT_LT(Clock::now() - begun, 60s);
    EXPECT_EQ(result.exitStatus, 0) << result.errors;
    EXPECT_EQ(watched.errors, "");
    // At least a few rounds, each with the default instances.
    EXPECT_GE(linesContaining(watched.output, "INTERFACE").size(), 3u) << watched.output;
    EXPECT_GE(linesContaining(watched.output, "eth0 ").size(), 3u) << watched.output;
}

}  // namespace
