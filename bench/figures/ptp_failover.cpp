// The ptp group's failover figure: the staged reference host with two
// slave-only instances, each on its own veth pair to its own plain ptp4l
// master of the same class.  The master of the selected instance is killed;
// the figure is the time from its death to the host's selection of the other
// instance, read from the host's own log, beside the announce time-out and
// the target (the LOCKED age bound plus 0.5 s).  The selection itself is the
// host's: the bench only watches it.
#include <sys/stat.h>
#include <sys/time.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <thread>
#include <vector>

#include "bench/figures/bench_context.h"
#include "bench/harness/sample_statistics.h"
#include "bench/ptp/ptp_peers.h"
#include "tests/tools/ptpd_wrapper/linuxptp/host_log_time.h"
#include "tools/ptpd_wrapper/base/clock_state.h"

namespace bench {
namespace {

using linuxptptest::NetnsPair;
using linuxptptest::msBetween;
using linuxptptest::nowTimeOfDayMs;
using linuxptptest::timeOfDayMs;

// Log stamps are read in milliseconds while the table takes nanoseconds, so measured times are
// multiplied by this before they are stored.
const int64_t millisecond = 1000000;
const std::chrono::seconds lockTimeout(60);
const std::chrono::seconds switchTimeout(30);
// The second pair's slave end shares the first's namespace, on its own subnet.
const char* const secondSlaveAddress = "10.232.0.2/24";
const char* const secondMasterAddress = "10.232.0.1/24";

// The shell takes logFile as $0 and the rest as "$@". Both streams go to the log, and exec
// replaces the shell with ip, which in turn becomes the launcher, so no intermediate shell stands
// between the bench and the process it stops. Each configuration is one argument after the
// options, and their order decides which instance is #1 and which is #2.
std::vector<std::string> hostCommand(const std::string& ns,
                                     const std::vector<std::string>& configurations,
                                     const std::string& logFile) {
    std::vector<std::string> command = {
        "sh",   "-c", "exec \"$@\" >\"$0\" 2>&1", logFile,      "ip", "netns",
        "exec", ns,   MARLET_STAGE_LAUNCHER,      "--duration", "300"};
    command.insert(command.end(), configurations.begin(), configurations.end());
    return command;
}

// The staged reference host in a namespace, its log in a file.
class StagedHost {
public:
    StagedHost(const std::string& ns, const std::vector<std::string>& configurations,
               const std::string& logFile)
        : logFile_(logFile), process_(hostCommand(ns, configurations, logFile)) {}
    ~StagedHost() { process_.stop(std::chrono::seconds(20)); }
    StagedHost(const StagedHost&) = delete;
    StagedHost& operator=(const StagedHost&) = delete;

    // Complete lines containing fragment; the last may still be being written.
    std::vector<std::string> linesWith(const std::string& fragment) const {
        // The whole file is read anew on each call, so a caller that polls sees lines added since.
        // A log that does not exist yet reads as empty text and gives no lines.
        std::ifstream in(logFile_);
        std::stringstream text;
        text << in.rdbuf();
        const std::string all = text.str();
        std::vector<std::string> found;
        size_t begin = 0;
        // Only text ended by a newline is taken: "a\nb\nc" yields a and b, and c waits for a later
        // call.
        for (size_t end = all.find('\n'); end != std::string::npos; end = all.find('\n', begin)) {
            const std::string line = all.substr(begin, end - begin);
            if (line.find(fragment) != std::string::npos) found.push_back(line);
            begin = end + 1;
        }
        return found;
    }

private:
    std::string logFile_;
    ptpd::linuxptp::Ptp4lProcess process_;
};

// ready is tried before the deadline is looked at, so it runs at least once and again after the
// last sleep. The 20 ms step does not blur the failover figure, which comes from the stamps in the
// log and not from when the poll noticed them.
bool pollFor(std::chrono::seconds timeout, const std::function<bool()>& ready) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!ready()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

// Both log intervals are 0, that is 2^0 = 1 s, which matches the masters' rate and the 1 s given
// to lockedAgeBound. The status file is named by interface so the two instances do not share one,
// while ptp.conf is common to both. The strings are inserted without JSON escaping, so dir must
// hold no quotes or backslashes.
std::string instanceConfiguration(const std::string& interface, const std::string& dir) {
    return "{\"interface\":\"" + interface +
           "\",\"bmcaMode\":\"slaveonly\",\"logSyncInterval\":0,\"logAnnounceInterval\":0,"
           "\"announceReceiptTimeout\":" +
           std::to_string(announceReceiptTimeout) + ",\"statusFile\":\"" + dir + "/" + interface +
           ".status\",\"configFile\":\"" + dir + "/ptp.conf\"}";
}

// The slave end is moved first because an interface loses its addresses and goes down when it
// changes namespace; address and link state must be set afterwards. The two slave interfaces need
// different names, as they end up in one namespace. The master end stays where it is and only
// swaps its address for one on the same subnet.
void joinSecondPair(const NetnsPair& first, const NetnsPair& second) {
    const std::string ns = first.slaveNamespace();
    linuxptptest::runCommand(
        {"ip", "-n", second.slaveNamespace(), "link", "set", second.slaveInterface(), "netns", ns});
    linuxptptest::runCommand(
        {"ip", "-n", ns, "addr", "add", secondSlaveAddress, "dev", second.slaveInterface()});
    linuxptptest::runCommand({"ip", "-n", ns, "link", "set", second.slaveInterface(), "up"});
    linuxptptest::runCommand(
        {"ip", "-n", second.masterNamespace(), "addr", "flush", "dev", second.masterInterface()});
    linuxptptest::runCommand({"ip", "-n", second.masterNamespace(), "addr", "add",
                              secondMasterAddress, "dev", second.masterInterface()});
}

struct Failover {
    // Stays -1 only until the switch is read; a run without a switch throws instead of returning.
    long long selected = -1;  // master killed to the host's new selection, ms
    // Stays -1 when no such line is found, and the caller then leaves the run out of the two
    // timings that need it.
    long long leftLocked =
        -1;  // master killed to the dying instance's first non-LOCKED metadata, ms
};

// One run: both instances LOCKED under the host, the selected one's master
// killed, the switch read from the host's log.
Failover failoverOnce(const NetnsPair* pairs[2], const std::string& dir, int repetition) {
    // Logs are named by run, so a search never matches lines of an earlier repetition.
    const std::string tag = std::to_string(repetition);
    // Declared before the host, so on every exit, throws included, the host is stopped before the
    // masters are destroyed.
    std::unique_ptr<Ptp4lPeer> masters[2] = {
        startMaster(*pairs[0], 0, dir + "/master1-" + tag + ".log"),
        startMaster(*pairs[1], 0, dir + "/master2-" + tag + ".log")};
    // Index 0 or 1 means the same instance in pairs, masters and labels; the numbers follow the
    // order of the configurations passed to the host.
    const std::string labels[2] = {"#1 " + pairs[0]->slaveInterface(),
                                   "#2 " + pairs[1]->slaveInterface()};
    StagedHost host(pairs[0]->slaveNamespace(),
                    {instanceConfiguration(pairs[0]->slaveInterface(), dir),
                     instanceConfiguration(pairs[1]->slaveInterface(), dir)},
                    dir + "/host-" + tag + ".log");
    // Only the newest metadata line of each instance counts, so one that locked and then left
    // LOCKED holds the run back. A selection line is required too, because back() below needs a
    // non-empty list.
    const auto lockedBoth = [&] {
        for (const std::string& label : labels) {
            const auto lines = host.linesWith(label + "  updateMetaData");
            if (lines.empty() ||
                lines.back().find("\"clockState\":\"LOCKED\"") == std::string::npos)
                return false;
        }
        return !host.linesWith("  host  selection  ").empty();
    };
    if (!pollFor(lockTimeout, lockedBoth))
        throw std::runtime_error("the host's instances did not both lock");
    const std::string selection = host.linesWith("  host  selection  ").back();
    // Anything that does not name the first label falls to 1, so the check below is what catches a
    // line naming neither instance.
    const int dying =
        selection.find("selection  " + labels[0] + " selected") != std::string::npos ? 0 : 1;
    if (selection.find("selection  " + labels[dying] + " selected") == std::string::npos) {
        throw std::runtime_error("unexpected selection line: " + selection);
    }
    // Taken before the kill, so the kill itself is inside the figure, and as time of day, because
    // the log's stamps are compared with it.
    const long long killedAt = nowTimeOfDayMs();
    masters[dying]->kill();
    // The text names both the new instance and the dying one as the cause, so a selection made for
    // another reason does not end the wait.
    const std::string switched =
        "  host  selection  " + labels[1 - dying] + " selected: " + labels[dying] + " in ";
    if (!pollFor(switchTimeout, [&] { return !host.linesWith(switched).empty(); })) {
        throw std::runtime_error("the host did not select the other instance");
    }
    Failover result;
    result.selected = msBetween(killedAt, timeOfDayMs(host.linesWith(switched).front()));
    for (const std::string& line : host.linesWith(labels[dying] + "  updateMetaData")) {
        if (line.find("\"clockState\":\"LOCKED\"") != std::string::npos) continue;
        const long long since = msBetween(killedAt, timeOfDayMs(line));
        // Non-LOCKED lines from before the kill, written while the instance was still locking,
        // must be passed over. This relies on msBetween giving them a large value, as a time of
        // day wrapping at midnight does; a negative one would pass the test.
        if (since < 60000) {
            result.leftLocked = since;
            break;
        }
    }
    return result;
}

void measureFailovers(const BenchOptions& options, const std::string& dir, FigureTable& table) {
    NetnsPair first;
    NetnsPair second;
    joinSecondPair(first, second);
    // The stream is a temporary, closed at the end of this statement, so the file is complete
    // before the first host reads it.
    std::ofstream(dir + "/ptp.conf") << "engine = linuxptp\nrunDirectory = " << dir << "/run\n";
    std::vector<int64_t> selected;
    std::vector<int64_t> leftLocked;
    std::vector<int64_t> hostShare;  // left LOCKED to selected
    const NetnsPair* pairs[2] = {&first, &second};
    for (int64_t i = 0; i < options.ptpFailovers; ++i) {
        const Failover run = failoverOnce(pairs, dir, static_cast<int>(i));
        selected.push_back(run.selected * millisecond);
        // The run still counts in selected, so the other two timings can have fewer samples. With
        // LOCKED left at 3200 ms and the selection at 3450 ms, the host's share is 250 ms, stored
        // as 250000000 ns.
        if (run.leftLocked < 0) continue;
        leftLocked.push_back(run.leftLocked * millisecond);
        hostShare.push_back((run.selected - run.leftLocked) * millisecond);
    }
    const double ageBound = static_cast<double>(
        std::chrono::nanoseconds(ptpd::lockedAgeBound(std::chrono::seconds(1))).count());
    const double target = ageBound + 0.5e9;
    // ptp4l's own loss of its master: (announceReceiptTimeout + 1) announce intervals.
    table.duration("announce time-out, (" + std::to_string(announceReceiptTimeout) + " + 1) x 1 s",
                   static_cast<double>((announceReceiptTimeout + 1) * 1000 * millisecond));
    table.duration("LOCKED age bound at 1 Sync/s", ageBound);
    table.timing("master killed to its instance leaving LOCKED", summarize(leftLocked));
    table.timing("  then to the host's new selection (ms stamps)", summarize(hostShare));
    const Summary switchTime = summarize(selected);
    table.timing("master killed to the host's new selection", switchTime);
    // A ratio of 1 or less means the median switch came within the target.
    table.ratioLine("failover median / (LOCKED age bound + 0.5 s)", switchTime.median / target, 1);
    std::string runs = "failover of each run:";
    for (int64_t nanoseconds : selected)
        runs += " " + formatDuration(static_cast<double>(nanoseconds));
    table.note(runs);
}

}  // namespace

void measurePtpFailover(const BenchOptions& options, const BenchContext& context,
                        FigureTable& table) {
    table.section(
        "PTP failover: the staged reference host, two slave-only instances on two veth pairs, "
        "two masters of the same class, " +
        std::to_string(options.ptpFailovers) + " runs");
    const std::string reason = ptpUnavailableReason();
    if (!reason.empty()) {
        table.note("skipped: the ptp group " + reason);
        return;
    }
    const std::string dir = context.scratch + "/ptp-failover";
    // Fails also when the directory already exists, so files left there are never mixed into this
    // measurement.
    if (mkdir(dir.c_str(), 0755) != 0) throw std::runtime_error("cannot create " + dir);
    std::string failure;
    // The error is kept as text so that the directory is removed first, then thrown again. By then
    // the namespaces and processes of measureFailovers are already unwound. The logs go with the
    // directory, on failure too.
    try {
        measureFailovers(options, dir, table);
    } catch (const std::exception& error) {
        failure = error.what();
    }
    linuxptptest::runCommand({"rm", "-rf", dir});
    if (!failure.empty()) throw std::runtime_error(failure);
}

}  // namespace bench
