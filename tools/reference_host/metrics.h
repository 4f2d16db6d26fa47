// The reference host's Prometheus metrics: /metrics served with
// prometheus-cpp's pull exposer on the address --metrics-address gives.
// Every scrape reads the instance registry afresh, so the figures are
// those of that moment and nothing is kept twice.
//
// Per instance, labelled interface and tr_instance (the host's number, as
// in "#1 eth0"; not "instance", which Prometheus keeps for its target):
//   marlet_offset_seconds               gauge, tkNanos - trNanos of the last adjustTime
//   marlet_mean_path_delay_seconds      gauge, meanPathDelayNs of the last metadata
//   marlet_port_state                   gauge, IEEE 1588 port state of the last metadata:
//                                       1 INITIALIZING, 2 FAULTY, 3 DISABLED, 4 LISTENING,
//                                       5 PRE_MASTER, 6 MASTER, 7 PASSIVE, 8 UNCALIBRATED,
//                                       9 SLAVE; 0 none reported yet or another name
//   marlet_clock_state                  gauge, clock state of the last metadata, as the
//                                       Kubernetes PTP operator counts: 0 FREERUN,
//                                       1 LOCKED, 2 HOLDOVER; absent while the metadata
//                                       gives none or another word
//   marlet_grandmaster_clock_class      gauge, clockClass of the last metadata
//   marlet_grandmaster_accuracy_seconds gauge, slaveClockAccuracy of the last quality;
//                                       NaN while unknown
//   marlet_samples_total                counter, adjustTime calls
//   marlet_quality_reports_total        counter, setTRQuality calls from the daemon
//   marlet_watchdog_reports_total       counter, failure reports
//   marlet_restarts_total               counter, restarts of the instance by the host
//   marlet_instance_given_up            gauge, 1 once the restart limit was reached
//   marlet_selected                     gauge, 1 for the instance the host selects
//   marlet_last_sample_age_seconds      gauge, time since the last adjustTime
//   marlet_leap_pending                 gauge, leap second of the last metadata: 1 insert
//                                       (leap61), -1 delete (leap59), 0 none; absent
//                                       while it gives no leap flags
//   marlet_utc_offset_seconds           gauge, currentUtcOffset (TAI - UTC) of the last
//                                       metadata
//   marlet_instance_info                gauge, 1; labels engine, time_stamping and
//                                       delay_mechanism ("unknown" until the metadata
//                                       gives them)
//   marlet_grandmaster_info             gauge, 1; labels identity, clock_class and
//                                       clock_accuracy (hex); absent until the metadata
//                                       names a grandmaster
// For the host:
//   marlet_selection_changes_total      counter, changes of the selected instance (to
//                                       none included)
//   marlet_build_info{version}          gauge, 1
//   marlet_leap_file_expiry_seconds     gauge, the leap-second file's "#@" expiry, NTP
//                                       seconds; read at the start and once a day;
//                                       absent while the file has none
// and, with a chrony socket:
//   marlet_chrony_samples_total{result="sent"|"failed"|"refused"}
//                                       counter, samples sent to chronyd, sends that
//                                       failed, samples refused (simulated time or an
//                                       engine not known yet)
// A figure not known yet is absent rather than a made-up value, but for the
// accuracy, whose series stays (NaN) so that it can be graphed and alerted on.
#ifndef MARLET_TOOLS_REFERENCE_HOST_METRICS_H
#define MARLET_TOOLS_REFERENCE_HOST_METRICS_H

#include <memory>
#include <string>
#include <vector>

#include "tools/reference_host/leap_file.h"

namespace prometheus {
class Exposer;
}

namespace refhost {

class MetricsServer {
public:
    // Serves on "HOST:PORT" (port 0: one the kernel picks); throws
    // std::runtime_error when the address cannot be bound.  The leap-second
    // file is read at once and then once a day.
    explicit MetricsServer(const std::string& address,
                           const std::string& leapSecondsFile = defaultLeapSecondsFile);
    ~MetricsServer();
    MetricsServer(const MetricsServer&) = delete;
    MetricsServer& operator=(const MetricsServer&) = delete;

    // "http://HOST:PORT/metrics" with the port actually bound.
    std::string url() const;

private:
    std::string host_;
    std::unique_ptr<prometheus::Exposer> exposer_;
    std::shared_ptr<class RegistryCollector> collector_;
};

}  // namespace refhost

#endif
