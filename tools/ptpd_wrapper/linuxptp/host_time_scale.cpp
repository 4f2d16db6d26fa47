// Putting ptp4l's samples on the host's time scale.
#include "tools/ptpd_wrapper/linuxptp/host_time_scale.h"

#include <cjson/cJSON.h>

#include <cstdlib>
#include <memory>
#include <new>

#include "tools/ptpd_wrapper/linuxptp/management_client.h"
#include "tools/ptpd_wrapper/linuxptp/phc_clock.h"

namespace ptpd::linuxptp {

namespace {

constexpr int64_t nanosecondsPerSecond = 1'000'000'000;

}  // namespace

int utcOffsetInUse(const TimeProperties& properties, int configuredUtcOffset) {
    bool trusted = properties.utcOffsetValid() && properties.timeTraceable();
    if (trusted || properties.currentUtcOffset > configuredUtcOffset)
        return properties.currentUtcOffset;
    return configuredUtcOffset;
}

HostTimeScale HostTimeScale::softwareStamps(int configuredUtcOffset) {
    HostTimeScale scale;
    scale.configuredUtcOffset_ = configuredUtcOffset;
    return scale;
}

int64_t HostTimeScale::ptp4lUtcCorrectionNs(const TimeProperties& properties) const {
    if (hardware() || !properties.ptpTimescale()) return 0;
    return utcOffsetInUse(properties, configuredUtcOffset_) * nanosecondsPerSecond;
}

HostTimeScale HostTimeScale::hardwareStamps(std::unique_ptr<CrossTimestampSource> phc,
                                            std::string phcPath, int configuredUtcOffset) {
    HostTimeScale scale;
    scale.phc_ = std::move(phc);
    scale.toSystem_ = std::make_unique<PhcToSystemClock>(*scale.phc_);
    scale.phcPath_ = std::move(phcPath);
    scale.configuredUtcOffset_ = configuredUtcOffset;
    return scale;
}

OffsetSample HostTimeScale::toHost(const OffsetSample& sample, const TimeProperties& properties) {
    if (!hardware()) return sample;
    OffsetSample onHost;
    onHost.tkNanos = toSystem_->toSystem(sample.tkNanos);
    onHost.trNanos = sample.trNanos;
    if (properties.ptpTimescale()) {
        onHost.trNanos -= utcOffsetInUse(properties, configuredUtcOffset_) * nanosecondsPerSecond;
    }
    return onHost;
}

OffsetSample HostTimeScale::toHost(const OffsetSample& sample, ManagementClient& client) {
    if (!hardware()) return sample;
    constexpr std::chrono::milliseconds timeout{1000};
    return toHost(sample,
                  decodeTimeProperties(client.get(managementId::timePropertiesDataSet, timeout)));
}

void HostTimeScale::describeIn(cJSON* metaData) const {
    bool complete =
        cJSON_AddStringToObject(metaData, "timeStamping", hardware() ? "hardware" : "software");
    if (hardware()) {
        complete = complete && cJSON_AddStringToObject(metaData, "phc", phcPath_.c_str()) &&
                   cJSON_AddStringToObject(metaData, "phcCrossTimestamp", phc_->method().c_str());
    }
    if (!complete) throw std::bad_alloc();
}

HostTimeScale hostTimeScaleFor(const Ptp4lConfig& config) {
    // A port's own time_stamping would override the global one.
    std::string stamping = optionOr(config.portOptions, "time_stamping",
                                    optionOr(config.globalOptions, "time_stamping", "hardware"));
    std::string utcOffset =
        optionOr(config.globalOptions, "utc_offset", std::to_string(defaultUtcOffsetSeconds));
    if (stamping == "software") return HostTimeScale::softwareStamps(std::atoi(utcOffset.c_str()));
    std::string path = phcOfInterface(config.interface);
    return HostTimeScale::hardwareStamps(std::make_unique<PhcDevice>(path), path,
                                         std::atoi(utcOffset.c_str()));
}

}  // namespace ptpd::linuxptp
