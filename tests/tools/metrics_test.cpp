// The reference host's Prometheus metrics, scraped from a running host:
// read directly, checked with promtool, and scraped by a real Prometheus
// server that the test runs on localhost with its own configuration and
// data folder.
#include <arpa/inet.h>
#include <cjson/cJSON.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "tests/common/process_runner.h"
#include "tests/common/temporary_directory.h"
#include "tests/common/text_lines.h"
#include "tests/tools/chrony_listener.h"
#include "tests/tools/staged_host.h"
#include "tools/reference_host/instance_registry.h"
#include "tools/reference_host/metrics.h"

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

const char* const promtool = "/usr/bin/promtool";
const char* const prometheusServer = "/usr/bin/prometheus";

// A port on localhost that nothing listens on now.
int freePort() {
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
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
    timeval timeout{5, 0};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    std::string response;
    if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
        const std::string request =
            "GET " + path + " HTTP/1.0\r\nHost: localhost\r\nConnection: close\r\n\r\n";
        if (write(fd, request.data(), request.size()) == static_cast<ssize_t>(request.size())) {
            char chunk[4096];
            ssize_t n;
            while ((n = read(fd, chunk, sizeof chunk)) > 0) response.append(chunk, static_cast<size_t>(n));
        }
    }
    close(fd);
    const size_t body = response.find("\r\n\r\n");
    return body == std::string::npos ? "" : response.substr(body + 4);
}

// "name{labels} value" samples of one metric, keyed by the labels text.
std::map<std::string, double> samplesOf(const std::string& text, const std::string& name) {
    std::map<std::string, double> samples;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        if (line.compare(0, name.size() + 1, name + "{") != 0) continue;
        const size_t close = line.find("} ");
        samples[line.substr(name.size() + 1, close - name.size() - 1)] = std::stod(line.substr(close + 2));
    }
    return samples;
}

const char* const labelsA = "interface=\"ethM1\",instance=\"1\"";
const char* const labelsB = "interface=\"ethM2\",instance=\"2\"";

std::vector<std::string> hostArguments(int port) {
    const auto configuration = [](const char* interface) {
        return std::string("{\"interface\": \"") + interface +
               "\", \"logSyncInterval\": -3, \"logAnnounceInterval\": -1}";
    };
    return {"--duration", "60", "--metrics-address", "127.0.0.1:" + std::to_string(port),
            configuration("ethM1"), configuration("ethM2")};
}

// The host, stopped by SIGTERM once whileServing returns.
ProgramResult runServingHost(const TemporaryDirectory& dir, int port,
                             const std::function<void()>& whileServing) {
    std::vector<std::string> args = hostArguments(port);
    args.insert(args.begin(), {"--status-dir", dir.path()});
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
        waitFor([&] {
            text = httpGet(port, "/metrics");
            auto states = samplesOf(text, "marlet_port_state");
            return states.size() == 2 && states[labelsA] == 9 && states[labelsB] == 9 &&
                   samplesOf(text, "marlet_samples_total")[labelsA] >= 3;
        }, 15s);
    });
    EXPECT_EQ(result.exitStatus, 0) << result.errors;
    EXPECT_EQ(linesContaining(result.output, "metrics: http://127.0.0.1:" + std::to_string(port) +
                                                 "/metrics")
                  .size(),
              1u)
        << result.output;
    ASSERT_EQ(samplesOf(text, "marlet_port_state")[labelsA], 9) << text;

    for (const char* labels : {labelsA, labelsB}) {
        SCOPED_TRACE(labels);
        const double offset = samplesOf(text, "marlet_offset_seconds").at(labels);
        EXPECT_LT(std::fabs(offset), 1e-3);
        const double delay = samplesOf(text, "marlet_mean_path_delay_seconds").at(labels);
        EXPECT_GT(delay, 1e-7);
        EXPECT_LT(delay, 1e-5);
        EXPECT_EQ(samplesOf(text, "marlet_grandmaster_clock_class").at(labels), 6);
        const double accuracy = samplesOf(text, "marlet_grandmaster_accuracy_seconds").at(labels);
        EXPECT_GE(accuracy, 1e-7);
        EXPECT_LE(accuracy, 1e-6);
        EXPECT_GT(samplesOf(text, "marlet_quality_reports_total").at(labels), 0);
        EXPECT_EQ(samplesOf(text, "marlet_watchdog_reports_total").at(labels), 0);
        EXPECT_EQ(samplesOf(text, "marlet_restarts_total").at(labels), 0);
        const double age = samplesOf(text, "marlet_last_sample_age_seconds").at(labels);
        EXPECT_GE(age, 0.0);
        EXPECT_LT(age, 5.0);
    }
    const auto selected = samplesOf(text, "marlet_selected");
    EXPECT_EQ(selected.at(labelsA) + selected.at(labelsB), 1.0) << text;
    // The host's selection changes: at least the first selection by the
    // scrape, and no more than the log's selection lines by the end.
    const std::string changesName = "marlet_selection_changes_total ";
    const size_t changesAt = text.find("\n" + changesName);
    ASSERT_NE(changesAt, std::string::npos) << text;
    const double changes = std::stod(text.substr(changesAt + 1 + changesName.size()));
    EXPECT_GE(changes, 1.0) << text;
    EXPECT_LE(changes, static_cast<double>(linesContaining(result.output, "  host  selection  ").size()))
        << result.output;
    for (const char* counter : {"marlet_samples_total", "marlet_quality_reports_total",
                                "marlet_watchdog_reports_total", "marlet_restarts_total",
                                "marlet_selection_changes_total"}) {
        EXPECT_NE(text.find(std::string("# TYPE ") + counter + " counter\n"), std::string::npos);
    }
}

TEST(Metrics, PassPromtoolsCheck) {
    if (access(promtool, X_OK) != 0) GTEST_SKIP() << promtool << " is missing (Debian's prometheus)";
    TemporaryDirectory dir;
    const int port = freePort();
    std::string text;
    runServingHost(dir, port, [&] {
        waitFor([&] { text = httpGet(port, "/metrics");
                      return samplesOf(text, "marlet_offset_seconds").size() == 2; }, 15s);
    });
    ASSERT_EQ(samplesOf(text, "marlet_offset_seconds").size(), 2u) << text;
    const std::string file = dir.write("metrics.txt", text);
    const auto check = run("/bin/sh", {"-c", std::string(promtool) + " check metrics < " + file});
    EXPECT_EQ(check.exitStatus, 0) << check.output << check.errors;
    EXPECT_EQ(check.errors, "");
}

// The values of query from Prometheus's HTTP API, keyed by interface.
std::map<std::string, double> queryPrometheus(int port, const std::string& query) {
    std::map<std::string, double> values;
    std::unique_ptr<cJSON, decltype(&cJSON_Delete)> answer(
        cJSON_Parse(httpGet(port, "/api/v1/query?query=" + query).c_str()), cJSON_Delete);
    const cJSON* data = cJSON_GetObjectItemCaseSensitive(answer.get(), "data");
    const cJSON* result = cJSON_GetObjectItemCaseSensitive(data, "result");
    const cJSON* series = nullptr;
    cJSON_ArrayForEach(series, result) {
        const cJSON* labels = cJSON_GetObjectItemCaseSensitive(series, "metric");
        const cJSON* interface = cJSON_GetObjectItemCaseSensitive(labels, "interface");
        const cJSON* value = cJSON_GetArrayItem(cJSON_GetObjectItemCaseSensitive(series, "value"), 1);
        if (cJSON_IsString(interface) && cJSON_IsString(value)) {
            values[interface->valuestring] = std::stod(value->valuestring);
        }
    }
    return values;
}

TEST(Metrics, ARealPrometheusScrapesTheOffsetSeries) {
    if (access(prometheusServer, X_OK) != 0) {
        GTEST_SKIP() << prometheusServer << " is missing (Debian's prometheus)";
    }
    TemporaryDirectory dir;
    const int hostPort = freePort();
    const int serverPort = freePort();
    const std::string config = dir.write(
        "prometheus.yml",
        "global:\n  scrape_interval: 1s\n  scrape_timeout: 1s\n"
        "scrape_configs:\n  - job_name: marlet\n    honor_labels: true\n"
        "    static_configs:\n      - targets: ['127.0.0.1:" + std::to_string(hostPort) + "']\n");
    std::map<std::string, double> offsets;
    std::map<std::string, double> upSeries;
    ProgramResult server;
    RunOptions bounded;
    bounded.deadline = 30000ms;
    const auto result = runServingHost(dir, hostPort, [&] {
        server = run(prometheusServer,
                     {"--config.file=" + config, "--storage.tsdb.path=" + dir.file("data"),
                      "--web.listen-address=127.0.0.1:" + std::to_string(serverPort)},
                     [&](pid_t prometheus) {
                         waitFor([&] {
                             offsets = queryPrometheus(serverPort, "marlet_offset_seconds");
                             return offsets.size() == 2;
                         }, 40s);
                         kill(prometheus, SIGTERM);
                     },
                     bounded);
    });
    EXPECT_EQ(result.exitStatus, 0) << result.errors;
    EXPECT_EQ(server.exitStatus, 0) << server.errors;
    ASSERT_EQ(offsets.size(), 2u) << server.errors;
    EXPECT_LT(std::fabs(offsets.at("ethM1")), 1e-3);
    EXPECT_LT(std::fabs(offsets.at("ethM2")), 1e-3);
}

// ---- The clock state, from metadata the test gives the host's registry
// itself, served by a metrics server in the test process.

struct ClockStateCase {
    const char* interface;
    const char* metaData;
    double expected;  // -1: no series
};

const ClockStateCase clockStateCases[] = {
    {"ethK1", R"({"portState": "SLAVE", "clockState": "LOCKED", "reason": "LOCKED: port SLAVE"})", 1},
    {"ethK2", R"({"portState": "SLAVE", "clockState": "HOLDOVER", "reason": "HOLDOVER: no measurement"})", 2},
    {"ethK3", R"({"portState": "LISTENING", "clockState": "FREERUN"})", 0},
    // An older daemon, a word nobody defined, a number, no JSON at all:
    // nothing is made up.
    {"ethK4", R"({"portState": "SLAVE"})", -1},
    {"ethK5", R"({"clockState": "SYNCING"})", -1},
    {"ethK6", R"({"clockState": 1})", -1},
    {"ethK7", "not json", -1},
};

// The registry is the process's own: its records are added once, for
// every test of this program.
void registerClockStateCases() {
    static bool added = false;
    if (added) return;
    added = true;
    refhost::InstanceRegistry& registry = refhost::InstanceRegistry::get();
    int number = 1;
    for (const ClockStateCase& c : clockStateCases) {
        refhost::InstanceRecord* record =
            registry.add("#" + std::to_string(number++) + " " + c.interface,
                         std::string("{\"interface\": \"") + c.interface + "\"}");
        ASSERT_NE(record, nullptr);
        std::lock_guard<std::mutex> lock(registry.mutex());
        record->metaData = c.metaData;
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
        const std::string labels = std::string("interface=\"") + c.interface + "\",instance=\"" +
                                   std::to_string(number++) + "\"";
        const auto found = states.find(labels);
        if (c.expected < 0) {
            EXPECT_EQ(found, states.end()) << text;
        } else {
            ASSERT_NE(found, states.end()) << text;
            EXPECT_EQ(found->second, c.expected);
        }
    }
    // The reason is text without bounds: it is no label of the series.
    EXPECT_EQ(text.find("no measurement"), std::string::npos);
    if (access(promtool, X_OK) == 0) {
        TemporaryDirectory dir;
        const std::string file = dir.write("metrics.txt", text);
        const auto check = run("/bin/sh", {"-c", std::string(promtool) + " check metrics < " + file});
        EXPECT_EQ(check.exitStatus, 0) << check.output << check.errors;
    }
}

TEST(ClockStateMetric, ARealPrometheusScrapesIt) {
    if (access(prometheusServer, X_OK) != 0) {
        GTEST_SKIP() << prometheusServer << " is missing (Debian's prometheus)";
    }
    registerClockStateCases();
    refhost::MetricsServer metrics("127.0.0.1:0");
    TemporaryDirectory dir;
    const int serverPort = freePort();
    const std::string config = dir.write(
        "prometheus.yml",
        "global:\n  scrape_interval: 1s\n  scrape_timeout: 1s\n"
        "scrape_configs:\n  - job_name: marlet\n    honor_labels: true\n"
        "    static_configs:\n      - targets: ['127.0.0.1:" + std::to_string(portOf(metrics.url())) + "']\n");
    std::map<std::string, double> states;
    RunOptions bounded;
    bounded.deadline = 30000ms;
    const ProgramResult server = run(
        prometheusServer,
        {"--config.file=" + config, "--storage.tsdb.path=" + dir.file("data"),
         "--web.listen-address=127.0.0.1:" + std::to_string(serverPort)},
        [&](pid_t prometheus) {
            waitFor([&] {
                states = queryPrometheus(serverPort, "marlet_clock_state");
                return states.size() == 3;
            }, 40s);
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
// of the test's own, and allowed to a socket that is not there.
TEST(Metrics, CountTheChronySamplesByOutcome) {
    const struct {
        const char* name;
        bool allowSimulated;
        bool listening;
        const char* grows;
    } cases[] = {
        {"simulated time refused", false, true, "refused"},
        {"simulated time allowed", true, true, "sent"},
        {"no socket", true, false, "failed"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TemporaryDirectory dir;
        const std::string socketPath = dir.file("chrony.sock");
        std::optional<chronytest::ChronyListener> chronyd;
        if (c.listening) chronyd.emplace(socketPath);
        const int port = freePort();
        std::vector<std::string> args = {"--status-dir", dir.path(), "--duration", "60",
                                         "--metrics-address", "127.0.0.1:" + std::to_string(port),
                                         "--chrony-socket", socketPath,
                                         "{\"interface\": \"ethM1\", \"logSyncInterval\": -3, "
                                         "\"logAnnounceInterval\": -1}"};
        if (c.allowSimulated) args.push_back("--allow-simulated-time");
        std::map<std::string, double> counts;
        std::string text;
        const auto result = run(hostLauncher, args, [&](pid_t host) {
            waitFor([&] {
                text = httpGet(port, "/metrics");
                counts = samplesOf(text, "marlet_chrony_samples_total");
                return counts[std::string("result=\"") + c.grows + "\""] >= 3;
            }, 20s);
            kill(host, SIGTERM);
        });
        EXPECT_EQ(result.exitStatus, 0) << result.errors;
        EXPECT_NE(text.find("# TYPE marlet_chrony_samples_total counter\n"), std::string::npos) << text;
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
            EXPECT_EQ(chronyd->samples() > 0, std::string(c.grows) == "sent");
        }
    }
}

}  // namespace
