// The time scale the host receives: UTC on the system clock, whichever
// time stamping ptp4l uses.
//
// With software time stamps ptp4l's ingress times are on the system clock
// and, when the master announces the PTP time scale (TAI), ptp4l itself
// subtracts the UTC offset from the master's time (its utc_timescale
// handling), so its samples are already UTC.  With hardware time stamps
// the ingress times are on the interface's PHC and ptp4l leaves the
// master's time on the master's scale; this file moves such a sample's
// ingress to the system clock through a PHC/system cross time stamp and,
// for a master on the PTP time scale, takes the UTC offset off its time by
// the same rule ptp4l uses for software stamps.
#ifndef MARLET_TOOLS_PTPD_WRAPPER_LINUXPTP_HOST_TIME_SCALE_H
#define MARLET_TOOLS_PTPD_WRAPPER_LINUXPTP_HOST_TIME_SCALE_H

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "tools/ptpd_wrapper/base/engine.h"
#include "tools/ptpd_wrapper/linuxptp/cross_timestamp.h"
#include "tools/ptpd_wrapper/linuxptp/management_datasets.h"
#include "tools/ptpd_wrapper/linuxptp/ptp4l_config.h"

struct cJSON;

namespace ptpd::linuxptp {

class ManagementClient;

// linuxptp's default for its utc_offset option (TAI - UTC in seconds).
constexpr int defaultUtcOffsetSeconds = 37;

// The UTC offset ptp4l applies: the announced one when it is valid and
// traceable or larger than the configured one, else the configured one.
int utcOffsetInUse(const TimeProperties& properties, int configuredUtcOffset);

class HostTimeScale {
public:
    // Samples pass unchanged: ptp4l's are on the system clock and UTC.
    static HostTimeScale softwareStamps(int configuredUtcOffset = defaultUtcOffsetSeconds);
    // Samples are on the PHC at phcPath, compared through phc.
    static HostTimeScale hardwareStamps(std::unique_ptr<CrossTimestampSource> phc,
                                        std::string phcPath, int configuredUtcOffset);

    bool hardware() const { return phc_ != nullptr; }

    // What ptp4l adds to t2 - t1 - correction - delay for its master
    // offset: with software stamps its clock is the system clock (UTC), and
    // a master on the PTP scale (TAI) is behind by the UTC offset in use;
    // with a PHC ptp4l leaves the master's scale alone (0).
    int64_t ptp4lUtcCorrectionNs(const TimeProperties& properties) const;

    // A sample as ptp4l gives it (tkNanos its ingress, trNanos the ingress
    // minus ptp4l's master offset) on the host's scale: tkNanos the ingress
    // on the system clock, trNanos the master's UTC at that instant.  With
    // hardware stamps the PHC is compared now; throws CrossTimestampError
    // when that fails.
    OffsetSample toHost(const OffsetSample& sample, const TimeProperties& properties);
    // The same, asking ptp4l for its time properties when they are needed;
    // throws ManagementError when it does not answer.
    OffsetSample toHost(const OffsetSample& sample, ManagementClient& client);

    // Adds the stamping in use to a metadata object, after its members:
    // "timeStamping" ("software" or "hardware") and, for hardware, "phc"
    // ("/dev/ptp0") and "phcCrossTimestamp" (the kernel request used).
    // Throws std::bad_alloc when cJSON cannot add them.
    void describeIn(cJSON* metaData) const;

private:
    HostTimeScale() = default;

    std::unique_ptr<CrossTimestampSource> phc_;
    std::unique_ptr<PhcToSystemClock> toSystem_;
    std::string phcPath_;
    int configuredUtcOffset_ = defaultUtcOffsetSeconds;
};

// The time scale for the ptp4l configuration: software stamps unless its
// time_stamping is another (a hardware) mode, in which case the
// interface's PHC is found and opened, and utc_offset, when set, replaces
// linuxptp's default.  Throws HardwareStampingUnavailable, naming the
// interface, or CrossTimestampError: hardware stamping is never quietly
// replaced by software stamping.
HostTimeScale hostTimeScaleFor(const Ptp4lConfig& config);

}  // namespace ptpd::linuxptp

#endif
