// The reference host's Prometheus metrics, scraped from a running host:
// read directly, checked with promtool, and scraped by a real Prometheus
// server that the test runs on localhost with its own configuration and
// data folder.
#include "tools/reference_host/metrics.h"

#include <arpa/inet.h>
#include <cjson/cJSON.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "tests/common/concurrent_cases.h"
#include "tests/common/process_runner.h"
#include "tests/common/temporary_directory.h"
#include "tests/common/text_lines.h"
#include "tests/tools/reference_host/chrony_listener.h"
#include "tests/tools/reference_host/stage_with_daemon.h"
#include "tests/tools/staged_host.h"
#include "tools/reference_host/instance_registry.h"

namespace {

using namespace std::chrono_literals;
using testsupport::linesContaining;
using testsupport::ProgramResult;
using testsupport::run;
using testsupport::RunOptions;
using testsupport::TemporaryDirectory;
using Clock = std::chrono::steady_clock;
using stagedhost::hostLauncher;
using stagedhost::waitFor;

// Scrapes the marlet_ metrics over plain HTTP and compares them with what a host run, a Prometheus
// server or hand-written registry records should give. Tests that scrape a running host do so in a
// callback: it polls until the series are there, leaves the last scrape in captured variables and
// sends SIGTERM, and the main assertions follow once the process has ended. Other tests run a
// MetricsServer in this process on the one registry the whole program shares, so their instance
// numbers must not overlap. Checks with promtool or Prometheus are skipped where those programs
// are missing.
const char* const promtool = "/usr/bin/promtool";
const char* const prometheusServer = "/usr/bin/prometheus";

// A port on localhost that nothing listens on now.
int freePort() {
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    // The zeroed address leaves the port at 0, which makes the kernel choose an unused one.
    // getsockname reads the choice back, and the close releases it for the server that the test
    // starts next.
    bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    close(fd);
    return ntohs(address.sin_port);
}

// The body of GET path from localhost:port; empty when nothing answers.
std::string httpGet(int port, const std::string& path) {
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // The five seconds bound one read, not the whole response. A server that accepts and then
    // stays silent makes read return -1, which ends the loop with what has come so far.
    timeval timeout{5, 0};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    std::string response;
    if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
        // HTTP/1.0 with Connection: close asks the server to end the connection after the body, so
        // the loop can read to the end of the stream without looking at a content length.
        const std::string request =
            "GET " + path + " HTTP/1.0\r\nHost: localhost\r\nConnection: close\r\n\r\n";
        if (write(fd, request.data(), request.size()) == static_cast<ssize_t>(request.size())) {
            char chunk[4096];
            ssize_t n;
            while ((n = read(fd, chunk, sizeof chunk)) > 0)
                response.append(chunk, static_cast<size_t>(n));
        }
    }
    close(fd);
    // The blank line ends the header, and the 4 skips its two CR LF pairs. A refused connection
    // and a cut header both give an empty text, which the polling callers take as not ready yet.
    // The status line is not looked at, so the body of an error answer is returned too.
    const size_t body = response.find("\r\n\r\n");
    return body == std::string::npos ? "" : response.substr(body + 4);
}

// "name{labels} value" samples of one metric, keyed by the labels text.
std::map<std::string, double> samplesOf(const std::string& text, const std::string& name) {
    std::map<std::string, double> samples;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        // The brace is compared along with the name, so a longer name with the same beginning does
        // not match, nor do the HELP and TYPE lines, which start with #. Samples without labels do
        // not match either; the tests search the text for those.
        if (line.compare(0, name.size() + 1, name + "{") != 0) continue;
        // For the name marlet_selected (15 characters) and the line
        // marlet_selected{interface="ethM1",tr_instance="1"} 1, close is 49: the key is the 33
        // characters from position 16, and the value starts at 51. std::stod reads NaN as well,
        // which the accuracy checks rely on.
        const size_t close = line.find("} ");
        samples[line.substr(name.size() + 1, close - name.size() - 1)] =
            std::stod(line.substr(close + 2));
    }
    return samples;
}

bool readText(const std::string& path, std::string* text) {
    std::ifstream in(path);
    std::ostringstream content;
    content << in.rdbuf();
    *text = content.str();
    // Inserting the buffer does not change the state of in, so the result says whether the file
    // could be opened. An empty file counts as read, which is why the caller also checks for empty
    // text.
    return in.good() || in.eof();
}

// The text between the braces exactly as the server prints it, since samplesOf uses it as the key:
// interface first, then the instance's number in the order of the host's arguments. Changing the
// label order in the server breaks these lookups.
const char* const labelsA = "interface=\"ethM1\",tr_instance=\"1\"";
const char* const labelsB = "interface=\"ethM2\",tr_instance=\"2\"";

// The test's own leap-second list: 2027-06-28 00:00 UTC, in NTP seconds.
const char* const leapFileText = "#\tleap seconds of the test\n#@\t3991593600\n2272060800\t10\n";
const double leapFileExpiry = 3991593600.0;

// The intervals are powers of two: -3 means a Sync every 0.125 s and -1 an Announce every 0.5 s,
// so the samples the tests wait for come within seconds. The duration of 60 s is an upper bound,
// as the tests stop the host with SIGTERM.
std::vector<std::string> hostArguments(int port) {
    const auto configuration = [](const char* interface) {
        return std::string("{\"interface\": \"") + interface +
               "\", \"logSyncInterval\": -3, \"logAnnounceInterval\": -1}";
    };
    return {"--duration",           "60",
            "--metrics-address",    "127.0.0.1:" + std::to_string(port),
            configuration("ethM1"), configuration("ethM2")};
}

// The host, stopped by SIGTERM once whileServing returns.
ProgramResult runServingHost(const TemporaryDirectory& dir, int port,
                             const std::function<void()>& whileServing) {
    std::vector<std::string> args = hostArguments(port);
    args.insert(args.begin(), {"--status-dir", dir.path(), "--leap-seconds-file",
                               dir.write("leap-seconds.list", leapFileText)});
    // The function gets the host's pid while the host is running, and run returns its result after
    // the end. whileServing therefore has to store what it scrapes in variables of the caller,
    // which are checked after the host has stopped.
    return run(hostLauncher, args, [&](pid_t host) {
        whileServing();
        kill(host, SIGTERM);
    });
}

TEST(Metrics, ScrapedFromARunningHostTheyDescribeEachInstance) {
    TemporaryDirectory dir;
    const int port = freePort();
    std::string text;
    const auto result = runServingHost(dir, port, [&] {
        waitFor(
            [&] {
                text = httpGet(port, "/metrics");
                // operator[] gives 0 for a series that is not there yet, so a missing instance
                // reads as not ready and does not throw. The size is checked first because these
                // lookups can add keys. 9 is the number of the SLAVE port state in PTP.
                auto states = samplesOf(text, "marlet_port_state");
                return states.size() == 2 && states[labelsA] == 9 && states[labelsB] == 9 &&
                       samplesOf(text, "marlet_samples_total")[labelsA] >= 3;
            },
            15s);
    });
    EXPECT_EQ(result.exitStatus, 0) << result.errors;
    EXPECT_EQ(linesContaining(result.output,
                              "metrics: http://127.0.0.1:" + std::to_string(port) + "/metrics")
                  .size(),
              1u)
        << result.output;
    // The wait can also end by its time-out, so the state is asserted again on the last scrape.
    // Stopping here prints that scrape, where the at calls below would throw on a missing series.
    ASSERT_EQ(samplesOf(text, "marlet_port_state")[labelsA], 9) << text;

    for (const char* labels : {labelsA, labelsB}) {
        SCOPED_TRACE(labels);
        // Read with at and not with operator[], so that a missing offset series cannot pass as an
        // offset of 0.
        const double offset = samplesOf(text, "marlet_offset_seconds").at(labels);
        EXPECT_LT(std::fabs(offset), 1e-3);
        const double delay = samplesOf(text, "marlet_mean_path_delay_seconds").at(labels);
        // The lower bound of 100 ns also catches a delay left at 0.
        EXPECT_GT(delay, 1e-7);
        EXPECT_LT(delay, 1e-5);
        EXPECT_EQ(samplesOf(text, "marlet_grandmaster_clock_class").at(labels), 6);
        const double accuracy = samplesOf(text, "marlet_grandmaster_accuracy_seconds").at(labels);
        EXPECT_GE(accuracy, 1e-7);
        EXPECT_LE(accuracy, 1e-6);
        EXPECT_GT(samplesOf(text, "marlet_quality_reports_total").at(labels), 0);
        EXPECT_EQ(samplesOf(text, "marlet_watchdog_reports_total").at(labels), 0);
        EXPECT_EQ(samplesOf(text, "marlet_restarts_total").at(labels), 0);
        EXPECT_EQ(samplesOf(text, "marlet_instance_given_up").at(labels), 0);
        // An info series has the constant value 1 and carries its facts as labels, so the whole
        // label text is the key. The simulated engine gives no delay mechanism and no time
        // stamping here, and both must then read "unknown" instead of being left out.
        EXPECT_EQ(
            samplesOf(text, "marlet_instance_info")
                .at(std::string(labels) +
                    ",delay_mechanism=\"unknown\",engine=\"simulated\",time_stamping=\"unknown\""),
            1);
        const double age = samplesOf(text, "marlet_last_sample_age_seconds").at(labels);
        EXPECT_GE(age, 0.0);
        EXPECT_LT(age, 5.0);
    }
    const auto selected = samplesOf(text, "marlet_selected");
    // Which of the two is selected is left open; the sum demands 1 + 0 or 0 + 1.
    EXPECT_EQ(selected.at(labelsA) + selected.at(labelsB), 1.0) << text;
    // One grandmaster series per instance, the simulation's class and an
    // accuracy of 100 ns to 1 us (0x21 to 0x23), as pmc prints them.
    const auto grandmasters = samplesOf(text, "marlet_grandmaster_info");
    ASSERT_EQ(grandmasters.size(), 2u) << text;
    for (const auto& [labels, value] : grandmasters) {
        EXPECT_EQ(value, 1);
        EXPECT_NE(labels.find("clock_class=\"6\""), std::string::npos) << labels;
        EXPECT_NE(labels.find("clock_accuracy=\"0x2"), std::string::npos) << labels;
        // The identity itself is not fixed by the test; it must just not be printed as an empty
        // label.
        EXPECT_EQ(labels.find("identity=\"\""), std::string::npos) << labels;
    }
    EXPECT_NE(text.find("\nmarlet_build_info{version=\"" MARLET_EXPECTED_VERSION "\"} 1\n"),
              std::string::npos)
        << text;
    // This sample has no labels, so samplesOf would pass over it and the whole line is matched
    // instead. The match also requires the number in full digits, not in exponent form.
    EXPECT_NE(text.find("\nmarlet_leap_file_expiry_seconds 3991593600\n"), std::string::npos)
        << text;
    // The host's selection changes: at least the first selection by the
    // scrape, and no more than the log's selection lines by the end.
    const std::string changesName = "marlet_selection_changes_total ";
    // The newline in front of the name passes over the HELP and TYPE lines, where the name stands
    // after a # and a word.
    const size_t changesAt = text.find("\n" + changesName);
    ASSERT_NE(changesAt, std::string::npos) << text;
    // The name with its space is 31 characters and the newline is one more, so the number starts
    // 32 characters after changesAt.
    const double changes = std::stod(text.substr(changesAt + 1 + changesName.size()));
    EXPECT_GE(changes, 1.0) << text;
    EXPECT_LE(changes,
              static_cast<double>(linesContaining(result.output, "  host  selection  ").size()))
        << result.output;
    for (const char* counter :
         {"marlet_samples_total", "marlet_quality_reports_total", "marlet_watchdog_reports_total",
          "marlet_restarts_total", "marlet_selection_changes_total"}) {
        EXPECT_NE(text.find(std::string("# TYPE ") + counter + " counter\n"), std::string::npos);
    }
}

// The staged daemon for ethG1, a daemon that ends at once for ethG2, and a
// restart policy of one restart: the host gives up on ethG2 and, with ethG1
// still running, keeps serving; the scrape says which one was given up.
TEST(Metrics, SayWhichInstanceTheHostGaveUpOn) {
    const std::string stagedConfig = MARLET_STAGED_DAEMON_CONFIG;
    // Replaces the file name at the end of the configuration's path: dir/x.conf gives
    // dir/ptpd_wrapper, so the daemon has to lie in the same folder as its configuration.
    const std::string stagedDaemon =
        stagedConfig.substr(0, stagedConfig.rfind('/')) + "/ptpd_wrapper";
    // The script stands in the daemon's place. "$*" joins the arguments, so ethG2 anywhere among
    // them ends that daemon with status 3. For ethG1, exec replaces the shell with the staged
    // daemon under the same pid, so what the host sends to its child reaches the daemon itself.
    stagecopy::StageWithDaemon stage("#!/bin/sh\ncase \"$*\" in *ethG2*) exit 3;; esac\nexec '" +
                                     stagedDaemon + "' \"$@\"\n");
    std::string daemonConfig;
    ASSERT_TRUE(readText(stagedConfig, &daemonConfig) && !daemonConfig.empty()) << stagedConfig;
    stage.directory().write("lib/ko-brellin/timereferences/ptp.conf", daemonConfig);
    // ethG2 ends, is started again after about 0.1 s and ends again, which uses up the burst of 1
    // within 60 s. The short delays bring the host to give up well inside the 30 s the test waits.
    const std::string config = stage.directory().write(
        "host.json",
        "{\"restart\": {\"initialDelaySeconds\": 0.1, \"maxDelaySeconds\": 0.2, \"burst\": 1,"
        " \"intervalSeconds\": 60}, \"duration\": 60, \"statusDir\": \"" +
            stage.directory().path() +
            "\", \"instances\": [{\"interface\": \"ethG1\", \"logSyncInterval\": -3},"
            " {\"interface\": \"ethG2\"}]}");
    const int port = freePort();
    std::map<std::string, double> givenUp;
    std::string text;
    const auto result =
        run(stage.launcher(),
            {"--config", config, "--metrics-address", "127.0.0.1:" + std::to_string(port)},
            [&](pid_t host) {
                waitFor(
                    [&] {
                        text = httpGet(port, "/metrics");
                        givenUp = samplesOf(text, "marlet_instance_given_up");
                        // If the scrape has no ethG2 yet, this lookup adds it as 0, which reads as
                        // not given up; the next poll replaces the whole map.
                        return givenUp[R"(interface="ethG2",tr_instance="2")"] == 1;
                    },
                    30s);
                kill(host, SIGTERM);
            });
    EXPECT_EQ(result.exitStatus, 0) << result.errors;
    // Comparing whole maps also shows that there are exactly these two series, and that giving up
    // on ethG2 did not mark ethG1.
    EXPECT_EQ(givenUp, (std::map<std::string, double>{{R"(interface="ethG1",tr_instance="1")", 0},
                                                      {R"(interface="ethG2",tr_instance="2")", 1}}))
        << text << result.output;
    const auto restarts = samplesOf(text, "marlet_restarts_total");
    // The first start is not a restart, and the exit that used up the policy led to no new start,
    // so the count is 1 although the daemon ended twice.
    EXPECT_EQ(restarts.at(R"(interface="ethG2",tr_instance="2")"), 1) << text;
    EXPECT_EQ(restarts.at(R"(interface="ethG1",tr_instance="1")"), 0) << text;
}

TEST(Metrics, PassPromtoolsCheck) {
    if (access(promtool, X_OK) != 0)
        GTEST_SKIP() << promtool << " is missing (Debian's prometheus)";
    TemporaryDirectory dir;
    const int port = freePort();
    std::string text;
    runServingHost(dir, port, [&] {
        waitFor(
            [&] {
                text = httpGet(port, "/metrics");
                return samplesOf(text, "marlet_offset_seconds").size() == 2;
            },
            15s);
    });
    // Without this a wait that timed out would hand promtool an empty or half-filled scrape, and
    // its verdict would say nothing about the offset series.
    ASSERT_EQ(samplesOf(text, "marlet_offset_seconds").size(), 2u) << text;
    const std::string file = dir.write("metrics.txt", text);
    // promtool reads the metrics from its standard input, hence the shell with a redirection. It
    // prints its complaints about names and help texts to standard error, so that has to be empty
    // too.
    const auto check = run("/bin/sh", {"-c", std::string(promtool) + " check metrics < " + file});
    EXPECT_EQ(check.exitStatus, 0) << check.output << check.errors;
    EXPECT_EQ(check.errors, "");
}

// The body of a query of Prometheus's HTTP API, parsed.
using Json = std::unique_ptr<cJSON, decltype(&cJSON_Delete)>;
Json prometheusApi(int port, const std::string& path) {
    // The pointer owns the parsed tree, and items looked up in it are valid only while it lives. A
    // body that is not JSON, such as the empty one before Prometheus listens, gives null; the
    // cJSON lookups pass null on and the loops over it run zero times, so callers get an empty
    // map.
    return Json(cJSON_Parse(httpGet(port, path).c_str()), cJSON_Delete);
}

std::string labelOf(const cJSON* labels, const char* name) {
    const cJSON* item = cJSON_GetObjectItemCaseSensitive(labels, name);
    // A label that is missing and one that is not a string both give empty text. loadedRules uses
    // the same lookup for the name and health fields of a rule.
    return cJSON_IsString(item) ? item->valuestring : "";
}

// The values of query from Prometheus's HTTP API, keyed by the values of
// the labels named ("ethM1" for {"interface"}, "127.0.0.1:9/ethM1" for
// {"instance", "interface"}).
std::map<std::string, double> queryPrometheus(int port, const std::string& query,
                                              const std::vector<const char*>& keys = {
                                                  "interface"}) {
    std::map<std::string, double> values;
    // The query goes into the URL as it stands, so a caller has to write spaces as %20 itself.
    const Json answer = prometheusApi(port, "/api/v1/query?query=" + query);
    const cJSON* data = cJSON_GetObjectItemCaseSensitive(answer.get(), "data");
    const cJSON* result = cJSON_GetObjectItemCaseSensitive(data, "result");
    const cJSON* series = nullptr;
    cJSON_ArrayForEach(series, result) {
        const cJSON* labels = cJSON_GetObjectItemCaseSensitive(series, "metric");
        std::string key;
        // The labels are joined in the order given, with a slash between them: localhost:9, ethM1
        // and 1 give "localhost:9/ethM1/1". Series with equal keys overwrite each other, so keys
        // must name enough labels to tell the expected series apart, or the counts in the tests
        // come out too low.
        for (const char* name : keys) key += (key.empty() ? "" : "/") + labelOf(labels, name);
        // Prometheus gives a value as a pair of the time and the number, the number as a string.
        // Item 1 is therefore the text to convert.
        const cJSON* value =
            cJSON_GetArrayItem(cJSON_GetObjectItemCaseSensitive(series, "value"), 1);
        if (cJSON_IsString(value)) values[key] = std::stod(value->valuestring);
    }
    return values;
}

// The shipped alert rules as Prometheus loaded them: name -> health.
std::map<std::string, std::string> loadedRules(int port) {
    std::map<std::string, std::string> rules;
    const Json answer = prometheusApi(port, "/api/v1/rules");
    const cJSON* data = cJSON_GetObjectItemCaseSensitive(answer.get(), "data");
    const cJSON* group = nullptr;
    // Rules are nested in groups, but the map is keyed by the rule's name alone: the same name in
    // two groups would keep the later health.
    cJSON_ArrayForEach(group, cJSON_GetObjectItemCaseSensitive(data, "groups")) {
        const cJSON* rule = nullptr;
        cJSON_ArrayForEach(rule, cJSON_GetObjectItemCaseSensitive(group, "rules")) {
            rules[labelOf(rule, "name")] = labelOf(rule, "health");
        }
    }
    return rules;
}

// Two targets of one job that name the same host differently: Prometheus
// labels each series with its target's instance, which the host's own
// labels must leave alone, so each instance of the host gives two series.
// Real time kept: a real Prometheus starts and scrapes once a second.
TEST(Metrics, ARealPrometheusScrapesTheOffsetSeriesOfTwoTargetsApart) {
    if (access(prometheusServer, X_OK) != 0) {
        GTEST_SKIP() << prometheusServer << " is missing (Debian's prometheus)";
    }
    TemporaryDirectory dir;
    const int hostPort = freePort();
    const int serverPort = freePort();
    const std::string first = "127.0.0.1:" + std::to_string(hostPort);
    const std::string second = "localhost:" + std::to_string(hostPort);
    // Prometheus refuses a scrape timeout that is longer than the interval, so both are set to 1
    // s. The evaluation interval is shortened as well, because the wait below needs a first
    // evaluation of the rules.
    const std::string config = dir.write(
        "prometheus.yml",
        "global:\n  scrape_interval: 1s\n  scrape_timeout: 1s\n  evaluation_interval: 1s\n"
        "rule_files: ['" MARLET_ALERT_RULES
        "']\n"
        "scrape_configs:\n  - job_name: marlet\n"
        "    static_configs:\n      - targets: ['" +
            first + "', '" + second + "']\n");
    std::map<std::string, double> offsets;
    std::map<std::string, double> given;
    std::map<std::string, double> joined;
    std::map<std::string, std::string> rules;
    ProgramResult server;
    RunOptions bounded;
    bounded.deadline = 30000ms;
    // The two processes are nested: Prometheus starts, scrapes and ends inside the host's
    // callback, so the host is still serving through all of its scrapes and gets its own SIGTERM
    // afterwards.
    const auto result = runServingHost(dir, hostPort, [&] {
        server = run(
            prometheusServer,
            {"--config.file=" + config, "--storage.tsdb.path=" + dir.file("data"),
             "--web.listen-address=127.0.0.1:" + std::to_string(serverPort)},
            [&](pid_t prometheus) {
                waitFor(
                    [&] {
                        // Two targets times two instances make the 4 series waited for. Without
                        // "instance" in the key, the targets would fall together and leave 2.
                        offsets = queryPrometheus(serverPort, "marlet_offset_seconds",
                                                  {"instance", "interface", "tr_instance"});
                        rules = loadedRules(serverPort);
                        // A rule's health is "unknown" until its first evaluation.
                        bool evaluated = rules.size() == 6;
                        // One rule still "unknown" turns evaluated false for this poll. A rule
                        // that fails with an error counts as evaluated here, so it shows up in the
                        // comparison of the rules at the end and not as a time-out.
                        for (const auto& [name, health] : rules) evaluated &= health != "unknown";
                        return offsets.size() == 4 && evaluated;
                    },
                    40s);
                // These queries have to be made before the SIGTERM below, while Prometheus can
                // still answer.
                given = queryPrometheus(serverPort, "marlet_instance_given_up",
                                        {"instance", "tr_instance"});
                // The join the monitoring guide shows: the engine onto the offset.
                joined =
                    queryPrometheus(serverPort,
                                    "marlet_offset_seconds%20*%20on%20(instance,%20tr_instance)%20"
                                    "group_left%20(engine)%20marlet_instance_info",
                                    {"instance", "tr_instance", "engine"});
                kill(prometheus, SIGTERM);
            },
            bounded);
    });
    EXPECT_EQ(result.exitStatus, 0) << result.errors;
    EXPECT_EQ(server.exitStatus, 0) << server.errors;
    ASSERT_EQ(offsets.size(), 4u) << server.errors;
    for (const std::string& target : {first, second}) {
        EXPECT_LT(std::fabs(offsets.at(target + "/ethM1/1")), 1e-3) << target;
        EXPECT_LT(std::fabs(offsets.at(target + "/ethM2/2")), 1e-3) << target;
    }
    EXPECT_EQ(given.size(), 4u);
    EXPECT_EQ(joined.size(), 4u);
    for (const std::string& target : {first, second}) {
        EXPECT_EQ(joined.count(target + "/1/simulated"), 1u) << target;
        EXPECT_EQ(joined.count(target + "/2/simulated"), 1u) << target;
    }
    for (const auto& [key, value] : given) EXPECT_EQ(value, 0) << key;
    // The shipped rules, loaded and evaluated without an error.
    const std::map<std::string, std::string> expectedRules = {
        {"MarletClockNotLocked", "ok"},     {"MarletOffsetTooLarge", "ok"},
        {"MarletRestartsGivenUp", "ok"},    {"MarletChronySamplesFailing", "ok"},
        {"MarletGrandmasterChanged", "ok"}, {"MarletLeapFileExpiring", "ok"}};
    EXPECT_EQ(rules, expectedRules);
}

// The series and alerts written out for each shipped rule.
TEST(AlertRules, PassPromtoolsRuleTests) {
    if (access(promtool, X_OK) != 0)
        GTEST_SKIP() << promtool << " is missing (Debian's prometheus)";
    const auto check = run(promtool, {"check", "rules", MARLET_ALERT_RULES});
    EXPECT_EQ(check.exitStatus, 0) << check.output << check.errors;
    // The count of 6 is also in the wait of the Prometheus test, and the six names are in its
    // expected map; a rule added to the shipped file has to be added in those places too.
    EXPECT_NE(check.output.find("SUCCESS: 6 rules found"), std::string::npos) << check.output;
    const auto test = run(promtool, {"test", "rules", MARLET_ALERT_RULES_TEST});
    EXPECT_EQ(test.exitStatus, 0) << test.output << test.errors;
    EXPECT_NE(test.output.find("SUCCESS"), std::string::npos) << test.output;
}

// ---- The clock state, from metadata the test gives the host's registry
// itself, served by a metrics server in the test process.

struct ClockStateCase {
    const char* interface;
    const char* metaData;
    double expected;  // -1: no series
};

// The position in this table becomes the tr_instance: ethK1 is 1 and ethK7 is 7. The first three
// rows give the numbers of the states: LOCKED 1, HOLDOVER 2 and FREERUN 0.
const ClockStateCase clockStateCases[] = {
    {"ethK1", R"({"portState": "SLAVE", "clockState": "LOCKED", "reason": "LOCKED: port SLAVE"})",
     1},
    {"ethK2",
     R"({"portState": "SLAVE", "clockState": "HOLDOVER", "reason": "HOLDOVER: no measurement"})",
     2},
    {"ethK3", R"({"portState": "LISTENING", "clockState": "FREERUN"})", 0},
    // An older daemon, a word nobody defined, a number, no JSON at all:
    // nothing is made up.
    {"ethK4", R"({"portState": "SLAVE"})", -1},
    {"ethK5", R"({"clockState": "SYNCING"})", -1},
    {"ethK6", R"({"clockState": 1})", -1},
    {"ethK7", "not json", -1},
};

// The facts of an instance as labels, the accuracy and the given-up flag,
// from records that give no clock state.
struct InfoCase {
    const char* interface;
    const char* engine;  // as the host keeps it from the metadata
    const char* metaData;
    // Zero and below count as unknown: the rows with -1.0 and 0.0 expect NaN, while 2.5e-7 is
    // passed through.
    double slaveClockAccuracy;  // of the last quality
    bool givenUp;
    const char* instanceLabels;     // marlet_instance_info's own labels
    const char* grandmasterLabels;  // marlet_grandmaster_info's own; null: no series
    double accuracy;                // NaN: unknown
};

// The accuracy is printed in hexadecimal and the class in decimal: 254 becomes 0xfe and 248 stays
// 248. 300 and -1 do not fit an octet and become "unknown", but the identity still keeps the
// grandmaster series alive. Without an identity, as for ethI9, no series is expected.
const InfoCase infoCases[] = {
    // A stock ptp4l master gives no accuracy (0xfe): the series stays, NaN.
    {"ethI8", "linuxptp",
     R"({"portState": "SLAVE", "grandmasterIdentity": "00:1b:21:ff:fe:12:34:56", "clockClass": 248, )"
     R"("grandmasterClockAccuracy": 254, "delayMechanism": "E2E", "timeStamping": "hardware"})",
     -1.0, false, R"(delay_mechanism="E2E",engine="linuxptp",time_stamping="hardware")",
     R"(clock_accuracy="0xfe",clock_class="248",identity="00:1b:21:ff:fe:12:34:56")", std::nan("")},
    // Nothing reported yet, and the host gave up on it.
    {"ethI9", "", "{}", 2.5e-7, true,
     R"(delay_mechanism="unknown",engine="unknown",time_stamping="unknown")", nullptr, 2.5e-7},
    // Out-of-range octets and a text too long to be a label value.
    {"ethI10", "simulated",
     R"({"grandmasterIdentity": "00:1b:21:ff:fe:00:00:0a", "clockClass": 300, )"
     R"("grandmasterClockAccuracy": -1, "delayMechanism": ")"
     "PPPPPPPPPPPPPPPPPPPPPPPPPPPPPPPPPPPPPPPPPPPPPPPPPPPPPPPPPPPPPPPPPPPP"
     R"("})",
     0.0, false, R"(delay_mechanism="unknown",engine="simulated",time_stamping="unknown")",
     R"(clock_accuracy="unknown",clock_class="unknown",identity="00:1b:21:ff:fe:00:00:0a")",
     std::nan("")},
};

// The seven clock-state cases take the numbers 1 to 7, so the info cases get 8, 9 and 10, as their
// interface names say. Another clock-state case moves them all on by one, and this number with
// them.
constexpr int firstInfoNumber = 8;  // after the clock-state cases

// The registry is the process's own: its records are added once, for
// every test of this program.
void registerClockStateCases() {
    static bool added = false;
    if (added) return;
    // Set before the first add, so that a later call adds nothing twice even if an assertion ended
    // this one halfway.
    added = true;
    refhost::InstanceRegistry& registry = refhost::InstanceRegistry::get();
    int number = 1;
    for (const ClockStateCase& c : clockStateCases) {
        // The label reads "#1 ethK1": the number after the # is what the metrics show as
        // tr_instance, and the interface comes from the configuration's JSON.
        refhost::InstanceRecord* record =
            registry.add("#" + std::to_string(number++) + " " + c.interface,
                         std::string("{\"interface\": \"") + c.interface + "\"}");
        // A failed assertion leaves this function but not the test that called it, which then goes
        // on and reports the missing series.
        ASSERT_NE(record, nullptr);
        // The record is filled under the registry's mutex, taken after add has returned and
        // released at the end of the round, before the next add.
        std::lock_guard<std::mutex> lock(registry.mutex());
        record->metaData = c.metaData;
    }
    for (const InfoCase& c : infoCases) {
        refhost::InstanceRecord* record =
            registry.add("#" + std::to_string(number++) + " " + c.interface,
                         std::string("{\"interface\": \"") + c.interface + "\"}");
        ASSERT_NE(record, nullptr);
        std::lock_guard<std::mutex> lock(registry.mutex());
        record->metaData = c.metaData;
        record->engine = c.engine;
        record->quality.slaveClockAccuracy = c.slaveClockAccuracy;
        record->restartsAbandoned = c.givenUp;
    }
}

int portOf(const std::string& url) {
    const size_t colon = url.rfind(':');
    return std::atoi(url.c_str() + colon + 1);
}

TEST(ClockStateMetric, FollowsTheMetadataAndIsAbsentWhenNotGiven) {
    registerClockStateCases();
    refhost::MetricsServer server("127.0.0.1:0");
    const std::string text = httpGet(portOf(server.url()), "/metrics");
    EXPECT_NE(text.find("# TYPE marlet_clock_state gauge\n"), std::string::npos) << text;
    const auto states = samplesOf(text, "marlet_clock_state");
    int number = 1;
    for (const ClockStateCase& c : clockStateCases) {
        SCOPED_TRACE(c.metaData);
        const std::string labels = std::string("interface=\"") + c.interface + "\",tr_instance=\"" +
                                   std::to_string(number++) + "\"";
        const auto found = states.find(labels);
        // The series has to be absent, not 0: 0 is FREERUN, so a default of 0 would report a state
        // that the daemon did not give.
        if (c.expected < 0) {
            EXPECT_EQ(found, states.end()) << text;
        } else {
            ASSERT_NE(found, states.end()) << text;
            EXPECT_EQ(found->second, c.expected);
        }
    }
    // The reason is text without bounds: it is no label of the series.
    EXPECT_EQ(text.find("no measurement"), std::string::npos);
    // Without promtool this last step is left out and the test still counts, because the checks
    // above do not need it.
    if (access(promtool, X_OK) == 0) {
        TemporaryDirectory dir;
        const std::string file = dir.write("metrics.txt", text);
        const auto check =
            run("/bin/sh", {"-c", std::string(promtool) + " check metrics < " + file});
        EXPECT_EQ(check.exitStatus, 0) << check.output << check.errors;
    }
}

// ---- The leap second and the UTC offset, from metadata the test gives the
// registry, as for the clock state.

struct LeapCase {
    // The number is part of the label here. 41 to 46 stay clear of the 1 to 10 that
    // registerClockStateCases gives out in the same registry, whichever test runs first.
    const char* label;
    const char* metaData;
    double leapPending;  // -9: no series
    double utcOffset;    // -9: no series
};

// A pending leap61 gives 1, a pending leap59 gives -1, and both flags false give 0. The types
// count as well: the number 1 is no flag and the text "37" is no offset, so ethL5 gets neither
// series.
const LeapCase leapCases[] = {
    {"#41 ethL1", R"({"leap61": true, "leap59": false, "currentUtcOffset": 36})", 1, 36},
    {"#42 ethL2", R"({"leap61": false, "leap59": true, "currentUtcOffset": 37})", -1, 37},
    {"#43 ethL3", R"({"leap61": false, "leap59": false, "currentUtcOffset": 37})", 0, 37},
    // Nothing announced yet, or not as flags: nothing made up.
    {"#44 ethL4", R"({"portState": "SLAVE"})", -9, -9},
    {"#45 ethL5", R"({"leap61": 1, "currentUtcOffset": "37"})", -9, -9},
    {"#46 ethL6", "not json", -9, -9},
};

TEST(LeapMetrics, FollowTheMetadataLabelledByTrInstance) {
    refhost::InstanceRegistry& registry = refhost::InstanceRegistry::get();
    for (const LeapCase& c : leapCases) {
        // "#41 ethL1" from position 4 is "ethL1", and the two characters from position 1 are "41".
        // Both cuts need a number of exactly two digits.
        const std::string interface = std::string(c.label).substr(4);
        refhost::InstanceRecord* record =
            registry.add(c.label, "{\"interface\": \"" + interface + "\"}");
        ASSERT_NE(record, nullptr);
        std::lock_guard<std::mutex> lock(registry.mutex());
        record->metaData = c.metaData;
    }
    refhost::MetricsServer server("127.0.0.1:0");
    const std::string text = httpGet(portOf(server.url()), "/metrics");
    EXPECT_NE(text.find("# TYPE marlet_leap_pending gauge\n"), std::string::npos) << text;
    EXPECT_NE(text.find("# TYPE marlet_utc_offset_seconds gauge\n"), std::string::npos) << text;
    const auto leaps = samplesOf(text, "marlet_leap_pending");
    const auto offsets = samplesOf(text, "marlet_utc_offset_seconds");
    for (const LeapCase& c : leapCases) {
        SCOPED_TRACE(c.metaData);
        const std::string labels = "interface=\"" + std::string(c.label).substr(4) +
                                   "\",tr_instance=\"" + std::string(c.label).substr(1, 2) + "\"";
        // Both series go through the same check. -9 marks an absent one because -1 and 0 are real
        // values of marlet_leap_pending.
        const std::pair<const std::map<std::string, double>*, double> expected[] = {
            {&leaps, c.leapPending}, {&offsets, c.utcOffset}};
        for (const auto& [series, value] : expected) {
            const auto found = series->find(labels);
            if (value == -9) {
                EXPECT_EQ(found, series->end()) << text;
            } else {
                ASSERT_NE(found, series->end()) << labels << "\n" << text;
                EXPECT_EQ(found->second, value);
            }
        }
    }
    if (access(promtool, X_OK) == 0) {
        TemporaryDirectory dir;
        const std::string file = dir.write("metrics.txt", text);
        const auto check =
            run("/bin/sh", {"-c", std::string(promtool) + " check metrics < " + file});
        EXPECT_EQ(check.exitStatus, 0) << check.output << check.errors;
    }
}

TEST(InfoMetrics, GiveTheInstancesFactsAndKeepAnUnknownAccuracy) {
    registerClockStateCases();
    TemporaryDirectory dir;
    // The path lies in the test's new folder and no file is written there, so the server is given
    // a leap-second file that cannot be read.
    refhost::MetricsServer server("127.0.0.1:0", dir.file("no-leap-seconds.list"));
    const std::string text = httpGet(portOf(server.url()), "/metrics");
    const auto info = samplesOf(text, "marlet_instance_info");
    const auto grandmasters = samplesOf(text, "marlet_grandmaster_info");
    const auto accuracies = samplesOf(text, "marlet_grandmaster_accuracy_seconds");
    const auto givenUp = samplesOf(text, "marlet_instance_given_up");
    int number = firstInfoNumber;
    for (const InfoCase& c : infoCases) {
        SCOPED_TRACE(c.interface);
        const std::string labels = std::string("interface=\"") + c.interface + "\",tr_instance=\"" +
                                   std::to_string(number++) + "\"";
        EXPECT_EQ(info.count(labels + "," + c.instanceLabels), 1u) << text;
        // Found by the instance's own labels and not by the full key: a series with a wrong fact
        // is then still found and shown by the comparison below, and the null case can prove that
        // this instance has no series at all.
        const auto found =
            std::find_if(grandmasters.begin(), grandmasters.end(), [&](const auto& g) {
                return g.first.compare(0, labels.size() + 1, labels + ",") == 0;
            });
        if (c.grandmasterLabels == nullptr) {
            EXPECT_EQ(found, grandmasters.end()) << text;
        } else {
            ASSERT_NE(found, grandmasters.end()) << text;
            EXPECT_EQ(found->first, labels + "," + c.grandmasterLabels);
            EXPECT_EQ(found->second, 1);
        }
        // An unknown accuracy keeps its series, so the presence is asserted before the value. NaN
        // is not equal even to itself, hence the separate std::isnan branch.
        ASSERT_EQ(accuracies.count(labels), 1u) << text;
        if (std::isnan(c.accuracy)) {
            EXPECT_TRUE(std::isnan(accuracies.at(labels))) << text;
        } else {
            EXPECT_DOUBLE_EQ(accuracies.at(labels), c.accuracy);
        }
        EXPECT_EQ(givenUp.at(labels), c.givenUp ? 1 : 0);
    }
    // Without a leap-second file there is no expiry to give.
    EXPECT_EQ(text.find("\nmarlet_leap_file_expiry_seconds "), std::string::npos) << text;
    EXPECT_NE(text.find("# TYPE marlet_leap_file_expiry_seconds gauge\n"), std::string::npos)
        << text;
    if (access(promtool, X_OK) == 0) {
        const std::string file = dir.write("metrics.txt", text);
        const auto check =
            run("/bin/sh", {"-c", std::string(promtool) + " check metrics < " + file});
        EXPECT_EQ(check.exitStatus, 0) << check.output << check.errors;
    }
}

// Real time kept: a real Prometheus starts and scrapes once a second.
TEST(ClockStateMetric, ARealPrometheusScrapesIt) {
    if (access(prometheusServer, X_OK) != 0) {
        GTEST_SKIP() << prometheusServer << " is missing (Debian's prometheus)";
    }
    registerClockStateCases();
    // Served from the test process itself, so this object has to outlive the run of Prometheus
    // below.
    refhost::MetricsServer metrics("127.0.0.1:0");
    TemporaryDirectory dir;
    const int serverPort = freePort();
    const std::string config = dir.write("prometheus.yml",
                                         "global:\n  scrape_interval: 1s\n  scrape_timeout: 1s\n"
                                         "scrape_configs:\n  - job_name: marlet\n"
                                         "    static_configs:\n      - targets: ['127.0.0.1:" +
                                             std::to_string(portOf(metrics.url())) + "']\n");
    std::map<std::string, double> states;
    RunOptions bounded;
    bounded.deadline = 30000ms;
    const ProgramResult server = run(
        prometheusServer,
        {"--config.file=" + config, "--storage.tsdb.path=" + dir.file("data"),
         "--web.listen-address=127.0.0.1:" + std::to_string(serverPort)},
        [&](pid_t prometheus) {
            waitFor(
                [&] {
                    states = queryPrometheus(serverPort, "marlet_clock_state");
                    // Three of the clock-state cases give a series. The info and leap records
                    // carry no clockState, so the count holds whichever tests have already filled
                    // the registry.
                    return states.size() == 3;
                },
                40s);
            kill(prometheus, SIGTERM);
        },
        bounded);
    EXPECT_EQ(server.exitStatus, 0) << server.errors;
    EXPECT_EQ(states, (std::map<std::string, double>{{"ethK1", 1}, {"ethK2", 2}, {"ethK3", 0}}))
        << server.errors;
}

TEST(Metrics, OffUnlessAskedForAndABadAddressIsRefused) {
    TemporaryDirectory dir;
    const auto plain = run(hostLauncher, {"--status-dir", dir.path(), "--duration", "0.5"});
    EXPECT_EQ(plain.exitStatus, 0);
    EXPECT_TRUE(linesContaining(plain.output, "metrics:").empty());

    // An address without a port is a usage error with status 2, found before anything is served.
    // The second one is well formed but lies in a range reserved for documentation, which the
    // machine should not own, so serving on it fails with status 1.
    const struct {
        const char* address;
        int exitStatus;
        const char* message;
    } cases[] = {
        {"localhost", 2, "bad metrics address localhost (HOST:PORT)"},
        {"192.0.2.1:9", 1, "cannot serve metrics on 192.0.2.1:9"},
    };
    for (const auto& c : cases) {
        const auto result = run(hostLauncher, {"--status-dir", dir.path(), "--duration", "0.5",
                                               "--metrics-address", c.address});
        EXPECT_EQ(result.exitStatus, c.exitStatus) << c.address;
        EXPECT_EQ(linesContaining(result.errors, c.message).size(), 1u) << result.errors;
    }
}

// The chrony bridge's samples by outcome, in three runs that each give one
// outcome: the stage's simulated instances refused, allowed to a listener
// of the test's own, and allowed to a socket that is not there.  Each run
// waits for its instance to reach SLAVE and be selected: the runs go at once.
TEST(Metrics, CountTheChronySamplesByOutcome) {
    struct Case {
        const char* name;
        bool allowSimulated;
        bool listening;
        // The outcome whose count has to reach 3, as the metric's result label writes it; the
        // other two have to stay at 0.
        const char* grows;
    };
    const Case cases[] = {
        {"simulated time refused", false, true, "refused"},
        {"simulated time allowed", true, true, "sent"},
        {"no socket", true, false, "failed"},
    };
    // The cases overlap in time, so each one makes its own folder, socket path and port inside the
    // function and shares nothing with the others.
    testsupport::forEachCaseAtOnce(cases, [](const Case& c) {
        SCOPED_TRACE(c.name);
        TemporaryDirectory dir;
        const std::string socketPath = dir.file("chrony.sock");
        std::optional<chronytest::ChronyListener> chronyd;
        // The listener has to be there before the host starts. It also listens in the refused
        // case, so that a sample sent in spite of the refusal would be noticed; without it the
        // path names no socket and sending fails.
        if (c.listening) chronyd.emplace(socketPath);
        const int port = freePort();
        std::vector<std::string> args = {"--status-dir",
                                         dir.path(),
                                         "--duration",
                                         "60",
                                         "--metrics-address",
                                         "127.0.0.1:" + std::to_string(port),
                                         "--chrony-socket",
                                         socketPath,
                                         "{\"interface\": \"ethM1\", \"logSyncInterval\": -3, "
                                         "\"logAnnounceInterval\": -1}"};
        if (c.allowSimulated) args.push_back("--allow-simulated-time");
        std::map<std::string, double> counts;
        std::string text;
        const auto result = run(hostLauncher, args, [&](pid_t host) {
            waitFor(
                [&] {
                    text = httpGet(port, "/metrics");
                    counts = samplesOf(text, "marlet_chrony_samples_total");
                    return counts[std::string("result=\"") + c.grows + "\""] >= 3;
                },
                20s);
            kill(host, SIGTERM);
        });
        EXPECT_EQ(result.exitStatus, 0) << result.errors;
        EXPECT_NE(text.find("# TYPE marlet_chrony_samples_total counter\n"), std::string::npos)
            << text;
        // Outcomes that did not occur must still be given, with a count of 0, so three series are
        // expected whatever the case.
        ASSERT_EQ(counts.size(), 3u) << text;
        for (const char* outcome : {"sent", "failed", "refused"}) {
            const double count = counts.at(std::string("result=\"") + outcome + "\"");
            if (std::string(outcome) == c.grows) {
                EXPECT_GE(count, 3) << outcome;
            } else {
                EXPECT_EQ(count, 0) << outcome;
            }
        }
        if (chronyd) {
            // Two truth values are compared: the listener has samples exactly when "sent" is the
            // expected outcome. This confirms the counters from the receiving side.
            EXPECT_EQ(chronyd->samples() > 0, std::string(c.grows) == "sent");
        }
    });
}

}  // namespace
