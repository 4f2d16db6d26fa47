// Building the metric families from the instance registry at each scrape.
#include "tools/reference_host/metrics.h"

#include <cjson/cJSON.h>
#include <prometheus/collectable.h>
#include <prometheus/exposer.h>
#include <prometheus/metric_family.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <map>
#include <optional>
#include <stdexcept>

#include "marlet/version.h"
#include "tools/reference_host/chrony_bridge.h"
#include "tools/reference_host/instance_configuration.h"
#include "tools/reference_host/instance_registry.h"
#include "tools/reference_host/leap_file.h"

namespace refhost {

namespace {

using prometheus::ClientMetric;
using prometheus::MetricFamily;
using prometheus::MetricType;

constexpr double secondsPerNano = 1e-9;

int portStateNumber(const std::string& name) {
    static const std::map<std::string, int> numbers = {
        {"INITIALIZING", 1}, {"FAULTY", 2},       {"DISABLED", 3},
        {"LISTENING", 4},    {"PRE_MASTER", 5},   {"MASTER", 6},
        {"PASSIVE", 7},      {"UNCALIBRATED", 8}, {"SLAVE", 9}};
    const auto found = numbers.find(name);
    return found == numbers.end() ? 0 : found->second;
}

// The clock state the daemon's metadata gives, numbered as the Kubernetes
// PTP operator numbers its sync state, so that its dashboards read ours.
std::optional<double> clockStateNumber(const std::string& json) {
    static const std::map<std::string, double> numbers = {
        {"FREERUN", 0}, {"LOCKED", 1}, {"HOLDOVER", 2}};
    cJSON* root = cJSON_Parse(json.c_str());
    const cJSON* item = cJSON_GetObjectItemCaseSensitive(root, "clockState");
    std::optional<double> number;
    if (cJSON_IsString(item)) {
        const auto found = numbers.find(item->valuestring);
        if (found != numbers.end()) number = found->second;
    }
    cJSON_Delete(root);
    return number;
}

std::optional<double> metaDataNumber(const std::string& json, const char* name) {
    cJSON* root = cJSON_Parse(json.c_str());
    const cJSON* item = cJSON_GetObjectItemCaseSensitive(root, name);
    std::optional<double> value;
    if (cJSON_IsNumber(item)) value = item->valuedouble;
    cJSON_Delete(root);
    return value;
}

// The leap second the metadata announces: 1 an inserted one (leap61), -1 a
// deleted one (leap59), 0 none; absent while the metadata has no leap flags.
// The chrony bridge reads the same flags for the SOCK sample's leap field.
std::optional<double> leapPendingNumber(const std::string& json) {
    cJSON* root = cJSON_Parse(json.c_str());
    const bool given = cJSON_IsBool(cJSON_GetObjectItemCaseSensitive(root, "leap61")) ||
                       cJSON_IsBool(cJSON_GetObjectItemCaseSensitive(root, "leap59"));
    cJSON_Delete(root);
    if (!given) return std::nullopt;
    switch (leapInMetaData(json)) {
    case chronyLeapInsert:
        return 1.0;
    case chronyLeapDelete:
        return -1.0;
    default:
        return 0.0;
    }
}

// Metadata texts become label values, and every distinct value is a series
// of its own: a text longer than any name the daemon gives is left out.
constexpr size_t longestLabelText = 64;

std::optional<std::string> metaDataText(const std::string& json, const char* name) {
    cJSON* root = cJSON_Parse(json.c_str());
    const cJSON* item = cJSON_GetObjectItemCaseSensitive(root, name);
    std::optional<std::string> value;
    if (cJSON_IsString(item) && item->valuestring[0] != '\0' &&
        std::strlen(item->valuestring) <= longestLabelText) {
        value = item->valuestring;
    }
    cJSON_Delete(root);
    return value;
}

// A metadata text as a label value: "unknown" until the daemon gives one.
std::string textOrUnknown(const std::string& json, const char* name) {
    return metaDataText(json, name).value_or("unknown");
}

// An IEEE 1588 octet (clockClass, clockAccuracy) as a label value, in
// decimal or as pmc prints it in hex ("0x21"); "unknown" for anything else.
std::string octetLabel(std::optional<double> value, bool hex) {
    if (!value || !(*value >= 0.0 && *value <= 255.0) || *value != static_cast<int>(*value)) {
        return "unknown";
    }
    char text[8];
    std::snprintf(text, sizeof text, hex ? "0x%02x" : "%d", static_cast<int>(*value));
    return text;
}

// The host's number from its label "#N interface".
std::string instanceNumber(const std::string& label) {
    return label.size() > 1 && label[0] == '#' ? label.substr(1, label.find(' ') - 1) : label;
}

class Families {
public:
    using Labels = std::map<std::string, std::string>;

    void add(const std::string& name, MetricType type, const std::string& help,
             const InstanceRecord& record, std::optional<double> value) {
        add(name, type, help, record, value, Labels{});
    }

    // With labels of the series' own besides the instance's.
    void add(const std::string& name, MetricType type, const std::string& help,
             const InstanceRecord& record, std::optional<double> value, const Labels& extra) {
        MetricFamily& family = families_[name];
        if (family.name.empty()) {
            family.name = name;
            family.type = type;
            family.help = help;
        }
        if (!value) return;
        ClientMetric metric;
        // "tr_instance", not "instance": Prometheus gives every target an
        // "instance" label of its own, and the two must not collide.
        metric.label = {{"interface", interfaceOf(record.configuration)},
                        {"tr_instance", instanceNumber(record.label)}};
        for (const auto& [labelName, labelValue] : extra)
            metric.label.push_back({labelName, labelValue});
        if (type == MetricType::Counter) {
            metric.counter.value = *value;
        } else {
            metric.gauge.value = *value;
        }
        family.metric.push_back(std::move(metric));
    }

    std::vector<MetricFamily> list() {
        std::vector<MetricFamily> list;
        for (auto& [name, family] : families_) list.push_back(std::move(family));
        return list;
    }

private:
    std::map<std::string, MetricFamily> families_;
};

// An accuracy the quality does not give is NaN, so that the series stays
// and a query can tell "unknown" from "no instance".
double accuracyOrNaN(double value) {
    if (value > 0.0) return value;  // -1.0 and -2.0 carry no value, 0.0 none either
    return std::numeric_limits<double>::quiet_NaN();
}

// Facts of the instance that change rarely, as labels of one series.
void collectInstanceInfo(const InstanceRecord& r, Families& f) {
    f.add("marlet_instance_info", MetricType::Gauge,
          "1 for each instance; its engine, time stamping and delay mechanism as labels.", r, 1.0,
          {{"engine", r.engine.empty() ? "unknown" : r.engine},
           {"time_stamping", textOrUnknown(r.metaData, "timeStamping")},
           {"delay_mechanism", textOrUnknown(r.metaData, "delayMechanism")}});
}

// The grandmaster the instance follows; absent until the metadata names one.
void collectGrandmasterInfo(const InstanceRecord& r, Families& f) {
    const auto identity = metaDataText(r.metaData, "grandmasterIdentity");

    f.add("marlet_grandmaster_info", MetricType::Gauge,
          "1 for the grandmaster each instance follows; identity, clockClass and clockAccuracy "
          "(hex, as pmc prints it) as labels.",
          r, identity ? std::optional<double>(1.0) : std::nullopt,
          {{"identity", identity.value_or("")},
           {"clock_class", octetLabel(metaDataNumber(r.metaData, "clockClass"), false)},
           {"clock_accuracy",
            octetLabel(metaDataNumber(r.metaData, "grandmasterClockAccuracy"), true)}});
}

// What the grandmaster announces about UTC: the leap second to come and
// TAI - UTC.
void collectTimeProperties(const InstanceRecord& r, Families& f) {
    f.add("marlet_leap_pending", MetricType::Gauge,
          "Leap second announced in the last metadata: 1 insert (leap61), -1 delete (leap59), 0 "
          "none.",
          r, leapPendingNumber(r.metaData));
    f.add("marlet_utc_offset_seconds", MetricType::Gauge,
          "TAI - UTC as the grandmaster announces it (currentUtcOffset of the last metadata).", r,
          metaDataNumber(r.metaData, "currentUtcOffset"));
}

void collectInstance(const InstanceRecord& r, bool selected, Families& f) {
    const auto now = std::chrono::steady_clock::now();
    const bool sampled = r.adjustments > 0;
    f.add(
        "marlet_offset_seconds", MetricType::Gauge,
        "Offset of the local clock from the time reference, tkNanos - trNanos of the last sample.",
        r,
        sampled ? std::optional<double>(static_cast<double>(r.lastOffsetNs) * secondsPerNano)
                : std::nullopt);
    const auto delay = metaDataNumber(r.metaData, "meanPathDelayNs");
    f.add("marlet_mean_path_delay_seconds", MetricType::Gauge,
          "Mean path delay to the master in the last metadata.", r,
          delay ? std::optional<double>(*delay * secondsPerNano) : std::nullopt);
    f.add("marlet_port_state", MetricType::Gauge,
          "IEEE 1588 port state: 1 INITIALIZING, 2 FAULTY, 3 DISABLED, 4 LISTENING, 5 PRE_MASTER, "
          "6 MASTER, 7 PASSIVE, 8 UNCALIBRATED, 9 SLAVE, 0 none or another.",
          r, portStateNumber(r.portState));
    f.add("marlet_clock_state", MetricType::Gauge,
          "Clock state in the last metadata: 0 FREERUN, 1 LOCKED, 2 HOLDOVER.", r,
          clockStateNumber(r.metaData));
    f.add("marlet_grandmaster_clock_class", MetricType::Gauge,
          "Grandmaster clockClass in the last metadata.", r,
          metaDataNumber(r.metaData, "clockClass"));
    f.add("marlet_grandmaster_accuracy_seconds", MetricType::Gauge,
          "Grandmaster clock accuracy (slaveClockAccuracy of the last quality, while SLAVE); NaN "
          "while unknown.",
          r, accuracyOrNaN(r.quality.slaveClockAccuracy));
    f.add("marlet_samples_total", MetricType::Counter, "Offset samples (adjustTime calls).", r,
          r.adjustments);
    f.add("marlet_quality_reports_total", MetricType::Counter,
          "Quality reports from the daemon (setTRQuality calls).", r, r.qualityReports);
    f.add("marlet_watchdog_reports_total", MetricType::Counter,
          "Failure reports (the plug-in's watchdog: the daemon ended).", r, r.failureReports);
    f.add("marlet_restarts_total", MetricType::Counter, "Restarts of the instance by the host.", r,
          r.restarts);
    f.add("marlet_instance_given_up", MetricType::Gauge,
          "1 once the host has given up restarting the instance (its restart limit), else 0.", r,
          r.restartsAbandoned ? 1.0 : 0.0);
    f.add("marlet_selected", MetricType::Gauge, "1 for the instance the host selects, else 0.", r,
          selected ? 1.0 : 0.0);
    f.add("marlet_last_sample_age_seconds", MetricType::Gauge, "Time since the last offset sample.",
          r,
          sampled
              ? std::optional<double>(std::chrono::duration<double>(now - r.lastSampleAt).count())
              : std::nullopt);
    collectTimeProperties(r, f);
    collectInstanceInfo(r, f);
    collectGrandmasterInfo(r, f);
}

// The version of the host's build, as a label.
MetricFamily buildInfo() {
    MetricFamily family;
    family.name = "marlet_build_info";
    family.type = MetricType::Gauge;
    family.help = "1, with the version of marlet-reference-host as a label.";
    ClientMetric metric;
    metric.label = {{"version", MARLET_VERSION}};
    metric.gauge.value = 1.0;
    family.metric.push_back(std::move(metric));
    return family;
}

// The leap-second file's "#@" expiry; no series while it is not known.
MetricFamily leapFileExpiry(LeapFileWatch& leapFile) {
    MetricFamily family;
    family.name = "marlet_leap_file_expiry_seconds";
    family.type = MetricType::Gauge;
    family.help =
        "Expiry of the leap-second file (its \"#@\" line), NTP seconds since 1900-01-01 "
        "(subtract 2208988800 for Unix time).";
    const auto expiry = leapFile.expiry(std::chrono::steady_clock::now());
    if (!expiry) return family;
    ClientMetric metric;
    metric.gauge.value = *expiry;
    family.metric.push_back(std::move(metric));
    return family;
}

// The chrony bridge's samples by outcome; absent without a chrony socket.
MetricFamily chronySamples(const ChronyBridge& chrony) {
    MetricFamily family;
    family.name = "marlet_chrony_samples_total";
    family.type = MetricType::Counter;
    family.help =
        "Samples for chronyd's SOCK socket: sent, failed to send, or refused (simulated time or "
        "an unknown engine).";
    const std::pair<const char*, int> counts[] = {{"sent", chrony.samplesSent()},
                                                  {"failed", chrony.samplesLost()},
                                                  {"refused", chrony.samplesRefused()}};
    for (const auto& [result, count] : counts) {
        ClientMetric metric;
        metric.label = {{"result", result}};
        metric.counter.value = count;
        family.metric.push_back(std::move(metric));
    }
    return family;
}

MetricFamily selectionChanges(int changes) {
    MetricFamily family;
    family.name = "marlet_selection_changes_total";
    family.type = MetricType::Counter;
    family.help = "Changes of the instance the host selects, to none included.";
    ClientMetric metric;
    metric.counter.value = changes;
    family.metric.push_back(std::move(metric));
    return family;
}

}  // namespace

class RegistryCollector : public prometheus::Collectable {
public:
    explicit RegistryCollector(const std::string& leapSecondsFile) : leapFile_(leapSecondsFile) {
        leapFile_.expiry(std::chrono::steady_clock::now());  // read once at the start
    }

    std::vector<MetricFamily> Collect() const override {
        InstanceRegistry& registry = InstanceRegistry::get();
        std::lock_guard<std::mutex> lock(registry.mutex());
        Families families;
        const InstanceRecord* best = registry.best();
        for (const InstanceRecord& record : registry.records()) {
            collectInstance(record, &record == best, families);
        }
        std::vector<MetricFamily> list = families.list();
        list.push_back(selectionChanges(registry.selectionChanges()));
        const ChronyBridge& chrony = ChronyBridge::get();
        if (chrony.active()) list.push_back(chronySamples(chrony));
        list.push_back(buildInfo());
        list.push_back(leapFileExpiry(leapFile_));
        return list;
    }

private:
    mutable LeapFileWatch leapFile_;  // its own lock; read again after a day
};

namespace {

// civetweb's options for the exposer.  Any local user can open connections
// to the port: with one worker, 223 idle connections or one client sending a
// header line a second blocked every scrape.  Workers enough for a few
// hundred idle connections, each dropped after a short request timeout (a
// scraper sends its few header lines at once), and a bound on the request's
// size keep a scrape within seconds.  Under 300 idle connections and a slow
// client on 15 cores the first scrape took 1.0 s with 64 workers and
// 500 ms, 3.0 s with 64 and 1000 ms, 13 s with 16 and 1000 ms, and never
// came with 4 and 3000 ms.
std::vector<std::string> exposerOptions(const std::string& address) {
    return {"listening_ports",    address, "num_threads",      "64",
            "request_timeout_ms", "500",   "max_request_size", "16384"};
}

}  // namespace

MetricsServer::MetricsServer(const std::string& address, const std::string& leapSecondsFile)
    : host_(address.substr(0, address.rfind(':'))) {
    exposer_ = std::make_unique<prometheus::Exposer>(exposerOptions(address));
    collector_ = std::make_shared<RegistryCollector>(leapSecondsFile);
    exposer_->RegisterCollectable(collector_);
}

MetricsServer::~MetricsServer() = default;

std::string MetricsServer::url() const {
    const std::vector<int> ports = exposer_->GetListeningPorts();
    return "http://" + host_ + ":" + (ports.empty() ? "?" : std::to_string(ports.front())) +
           "/metrics";
}

}  // namespace refhost
