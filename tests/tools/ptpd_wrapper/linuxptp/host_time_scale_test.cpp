// PHC to system-clock conversion and the host's time scale, with a
// simulated PHC at a known offset and rate in place of a device.
#include "tools/ptpd_wrapper/linuxptp/host_time_scale.h"

#include <cjson/cJSON.h>
#include <glob.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "tools/ptpd_wrapper/linuxptp/cross_timestamp.h"
#include "tools/ptpd_wrapper/linuxptp/phc_clock.h"

namespace {

using ptpd::OffsetSample;
using ptpd::linuxptp::CrossReading;
using ptpd::linuxptp::CrossTimestampError;
using ptpd::linuxptp::CrossTimestampSource;
using ptpd::linuxptp::HostTimeScale;
using ptpd::linuxptp::PhcToSystemClock;
using ptpd::linuxptp::TimeProperties;

constexpr int64_t second = 1'000'000'000;
constexpr int64_t taiMinusUtc = 37 * second;
// Some system-clock time in 2024.
constexpr int64_t systemStart = 1'718'000'000 * second;

// A PHC that runs at 1 + rate against the system clock, set offset ahead
// of it at systemStart.  The test moves the system clock along; every
// reading is a set of comparisons at the current time.
class SimulatedPhc : public CrossTimestampSource {
public:
    SimulatedPhc(int64_t offset, double rate) : offset_(offset), rate_(rate) {}

    int64_t phcAt(int64_t system) const {
        int64_t elapsed = system - systemStart;
        return system + offset_ + std::llround(static_cast<double>(elapsed) * rate_);
    }
    // The system time at which the PHC showed phc (the inverse of phcAt).
    int64_t systemAt(int64_t phc) const {
        double elapsed = static_cast<double>(phc - offset_ - systemStart) / (1 + rate_);
        return systemStart + std::llround(elapsed);
    }

    void advanceTo(int64_t system) { now_ = system; }
    void step(int64_t by) { offset_ += by; }
    // The next reading has one comparison disturbed: its window is wide
    // and the PHC was read near its start, far from the middle.
    void disturbNextReading() { disturbed_ = true; }
    // Every comparison of the next reading is as wide as this.
    void slowNextReading(int64_t window) { slowWindow_ = window; }

    std::vector<CrossReading> readings() override {
        std::vector<CrossReading> readings;
        int64_t at = now_;
        for (int i = 0; i < 5; ++i) {
            int64_t window = slowWindow_ ? slowWindow_ : 2'000 + 300 * i;
            if (disturbed_ && i == 1) {
                readings.push_back({at, phcAt(at + 100'000), at + 3'000'000});
                at += 3'000'000;
            } else {
                readings.push_back({at, phcAt(at + window / 2), at + window});
                at += window;
            }
        }
        now_ = at;
        disturbed_ = false;
        slowWindow_ = 0;
        return readings;
    }
    std::string method() const override { return "simulated"; }

private:
    int64_t offset_;
    double rate_;
    int64_t now_ = systemStart;
    bool disturbed_ = false;
    int64_t slowWindow_ = 0;
};

// The test keeps the simulated PHC and moves its time; the time scale
// under test reads it through this.
class PhcView : public CrossTimestampSource {
public:
    explicit PhcView(SimulatedPhc& phc) : phc_(phc) {}
    std::vector<CrossReading> readings() override { return phc_.readings(); }
    std::string method() const override { return phc_.method(); }

private:
    SimulatedPhc& phc_;
};

TEST(NarrowestReading, PicksTheNarrowestWindowAndRefusesNone) {
    std::vector<CrossReading> readings{
        {100, 5'000, 900}, {1'000, 6'000, 1'040}, {2'000, 7'000, 2'500}};
    CrossReading best = ptpd::linuxptp::narrowestReading(readings);
    EXPECT_EQ(best.phcNs, 6'000);
    EXPECT_EQ(best.systemNs(), 1'020);
    EXPECT_THROW(ptpd::linuxptp::narrowestReading({}), CrossTimestampError);
    EXPECT_THROW(ptpd::linuxptp::narrowestReading({{1'000, 5, 900}}), CrossTimestampError);
}

// Converts an ingress made latency before the clocks are compared; returns
// the conversion's error in ns.
int64_t conversionError(SimulatedPhc& phc, PhcToSystemClock& clock, int64_t systemNow,
                        int64_t latency) {
    int64_t ingressPhc = phc.phcAt(systemNow - latency);
    phc.advanceTo(systemNow);
    return clock.toSystem(ingressPhc) - phc.systemAt(ingressPhc);
}

TEST(PhcToSystemClock, FollowsAPhcAtAKnownOffsetAndRate) {
    struct Case {
        const char* name;
        int64_t offset;
        double rate;
    };
    const Case cases[] = {{"PHC on TAI, fast", taiMinusUtc + 1'234'567, 40e-6},
                          {"PHC near UTC, slow", -987'654, -85e-6},
                          {"PHC from 1970", -systemStart, 3e-6}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SimulatedPhc phc(c.offset, c.rate);
        PhcToSystemClock clock(phc);
        constexpr int64_t latency = 400'000'000;
        // Before the rate is known only the offset is: off by rate x latency.
        EXPECT_LE(std::llabs(conversionError(phc, clock, systemStart + second, latency)),
                  std::llabs(std::llround(c.rate * latency)) + 1'000);
        for (int i = 2; i < 40; ++i) {
            EXPECT_LE(std::llabs(conversionError(phc, clock, systemStart + i * second, latency)),
                      200)
                << "sample " << i;
        }
        EXPECT_NEAR(clock.rateDifference(), -c.rate, 1e-7);
    }
}

TEST(PhcToSystemClock, StartsAfreshAfterAStepOfEitherClock) {
    const int64_t steps[] = {second / 2, -3 * second, 600'000, -150'000};
    for (int64_t step : steps) {
        SCOPED_TRACE("step " + std::to_string(step));
        SimulatedPhc phc(taiMinusUtc, 60e-6);
        PhcToSystemClock clock(phc);
        constexpr int64_t latency = 300'000'000;
        for (int i = 1; i < 5; ++i) conversionError(phc, clock, systemStart + i * second, latency);
        ASSERT_LE(std::llabs(conversionError(phc, clock, systemStart + 5 * second, latency)), 200);

        phc.step(step);
        // The first sample after the step uses the new offset; the rate
        // before it no longer counts, so the error is at most rate x latency.
        int64_t afterStep = conversionError(phc, clock, systemStart + 6 * second, latency);
        EXPECT_LE(std::llabs(afterStep), 60e-6 * latency + 1'000);
        for (int i = 7; i < 12; ++i) conversionError(phc, clock, systemStart + i * second, latency);
        EXPECT_LE(std::llabs(conversionError(phc, clock, systemStart + 12 * second, latency)), 200);
    }
}

TEST(PhcToSystemClock, ADisturbedComparisonIsPassedOverAndASlowReadingRefused) {
    SimulatedPhc phc(taiMinusUtc, 20e-6);
    PhcToSystemClock clock(phc);
    constexpr int64_t latency = 100'000'000;
    for (int i = 1; i < 4; ++i) conversionError(phc, clock, systemStart + i * second, latency);
    phc.disturbNextReading();
    EXPECT_LE(std::llabs(conversionError(phc, clock, systemStart + 4 * second, latency)), 200);

    phc.slowNextReading(ptpd::linuxptp::widestUsableWindowNs + 1);
    phc.advanceTo(systemStart + 5 * second);
    EXPECT_THROW(clock.toSystem(phc.phcAt(systemStart + 5 * second - latency)),
                 CrossTimestampError);
    // The refused reading taught nothing wrong.
    EXPECT_LE(std::llabs(conversionError(phc, clock, systemStart + 6 * second, latency)), 200);
}

TimeProperties announced(int16_t utcOffset, bool ptpTimescale, bool valid, bool traceable) {
    TimeProperties properties;
    properties.currentUtcOffset = utcOffset;
    properties.flags = static_cast<uint8_t>((valid ? 0x04 : 0) | (ptpTimescale ? 0x08 : 0) |
                                            (traceable ? 0x10 : 0));
    return properties;
}

// Software stamps: ingress on the system clock; the offset ptp4l computes
// from the monitor's record takes the UTC offset off a master on the PTP
// time scale (utc_offset 37), by the scale's own rule.
OffsetSample softwareView(int64_t ingressSystem, int64_t masterTime,
                          const TimeProperties& properties) {
    const int64_t utcCorrection =
        HostTimeScale::softwareStamps(37).ptp4lUtcCorrectionNs(properties);
    return {masterTime - utcCorrection, ingressSystem};
}

// What ptp4l adds to t2 - t1 - correction - delay: the UTC offset in use
// for a PTP-scale master when its clock is the system clock, nothing with
// a PHC or for a master on an arbitrary scale.
TEST(HostTimeScale, Ptp4lsUtcCorrectionIsTheOffsetInUseForSoftwareStampsOnly) {
    const struct {
        const char* name;
        TimeProperties properties;
        int configured;
        int64_t softwareNs;
    } cases[] = {
        {"PTP scale, 37 s valid and traceable", announced(37, true, true, true), 37, 37 * second},
        {"PTP scale, 36 s valid and traceable beats configured 37", announced(36, true, true, true),
         37, 36 * second},
        {"PTP scale, 36 s not traceable: configured 37", announced(36, true, true, false), 37,
         37 * second},
        {"PTP scale, 38 s not valid but larger", announced(38, true, false, false), 37,
         38 * second},
        {"arbitrary scale", announced(37, false, true, true), 37, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(HostTimeScale::softwareStamps(c.configured).ptp4lUtcCorrectionNs(c.properties),
                  c.softwareNs);
        SimulatedPhc phc(0, 0);
        HostTimeScale hardware = HostTimeScale::hardwareStamps(std::make_unique<PhcView>(phc),
                                                               "/dev/ptp7", c.configured);
        EXPECT_EQ(hardware.ptp4lUtcCorrectionNs(c.properties), 0);
    }
}

// Hardware stamps: ingress on the PHC; the master's time left as it is.
OffsetSample hardwareView(const SimulatedPhc& phc, int64_t ingressSystem, int64_t masterTime) {
    return {masterTime, phc.phcAt(ingressSystem)};
}

TEST(HostTimeScale, SoftwareAndHardwareStampsGiveTheHostTheSameUtcScale) {
    struct Case {
        const char* name;
        TimeProperties properties;
        int64_t masterAheadOfUtc;  // the master's clock minus UTC
        int64_t expectedLocalMinusReference;
    };
    constexpr int64_t localAhead = 1'500;  // the system clock is 1.5 us ahead of the master
    const Case cases[] = {
        // A grandmaster on TAI announcing the PTP time scale and 37 s.
        {"PTP time scale, 37 s valid", announced(37, true, true, true), taiMinusUtc, localAhead},
        {"PTP time scale, 37 s not traceable", announced(37, true, true, false), taiMinusUtc,
         localAhead},
        // A master whose clock is UTC but that claims the PTP time scale:
        // its time is taken as TAI, so the reference is 37 s behind.
        {"UTC clock claimed as PTP", announced(37, true, true, true), 0, taiMinusUtc + localAhead},
        // A larger announced offset counts even when not valid.
        {"PTP time scale, 38 s not valid", announced(38, true, false, false), 38 * second,
         localAhead},
        // An arbitrary time scale is relayed as the master keeps it.
        {"arbitrary time scale", announced(0, false, false, false), 0, localAhead},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SimulatedPhc phc(taiMinusUtc + 777'777, -33e-6);
        HostTimeScale software = HostTimeScale::softwareStamps();
        HostTimeScale hardware = HostTimeScale::hardwareStamps(
            std::make_unique<PhcView>(phc), "/dev/ptp7", ptpd::linuxptp::defaultUtcOffsetSeconds);
        for (int i = 1; i <= 5; ++i) {
            int64_t ingress = systemStart + i * second - 250'000'000;
            int64_t masterTime = ingress - localAhead + c.masterAheadOfUtc;
            OffsetSample fromSoftware =
                software.toHost(softwareView(ingress, masterTime, c.properties), c.properties);
            phc.advanceTo(systemStart + i * second);
            OffsetSample fromHardware =
                hardware.toHost(hardwareView(phc, ingress, masterTime), c.properties);
            EXPECT_EQ(fromSoftware.tkNanos, ingress);
            EXPECT_EQ(fromSoftware.tkNanos - fromSoftware.trNanos, c.expectedLocalMinusReference);
            EXPECT_NEAR(static_cast<double>(fromHardware.tkNanos), static_cast<double>(ingress),
                        10'000);
            EXPECT_NEAR(static_cast<double>(fromHardware.tkNanos - fromHardware.trNanos),
                        static_cast<double>(c.expectedLocalMinusReference), 10'000);
        }
    }
}

// A grandmaster on TAI inserts a leap second: it announces 36 s with leap61
// up to the leap and 37 s from then on, its own time running evenly.  The
// host's reference is UTC throughout, so it falls back by that one second
// at that moment and at no other; a system clock that has not applied the
// leap is then one second ahead.  Software and hardware stamps agree.
TEST(HostTimeScale, AUtcOffsetChangeMovesTheReferenceBySecondAtTheLeapOnly) {
    constexpr int64_t localAhead = 2'000;
    constexpr int64_t step = 250'000'000;
    const int64_t leapTai =
        systemStart + 36 * second + 3 * second;  // the TAI of 00:00:00 after 23:59:60
    TimeProperties before = announced(36, true, true, true);
    before.flags |= 0x01;  // leap61
    const TimeProperties after = announced(37, true, true, true);

    SimulatedPhc phc(taiMinusUtc + 123'456, 12e-6);
    HostTimeScale software = HostTimeScale::softwareStamps();
    HostTimeScale hardware = HostTimeScale::hardwareStamps(
        std::make_unique<PhcView>(phc), "/dev/ptp7", ptpd::linuxptp::defaultUtcOffsetSeconds);
    std::optional<int64_t> lastReference;
    int leaps = 0;
    for (int i = 0; i < 24; ++i) {
        const int64_t masterTai = leapTai - 3 * second + i * step;
        const bool leapDone = masterTai >= leapTai;
        const TimeProperties& properties = leapDone ? after : before;
        // The system clock went on from the UTC before the leap.
        const int64_t ingress = masterTai - 36 * second + localAhead;
        SCOPED_TRACE("sample " + std::to_string(i));
        OffsetSample fromSoftware =
            software.toHost(softwareView(ingress, masterTai, properties), properties);
        phc.advanceTo(ingress + 100'000'000);
        OffsetSample fromHardware =
            hardware.toHost(hardwareView(phc, ingress, masterTai), properties);

        const int64_t utc = masterTai - (leapDone ? 37 : 36) * second;
        EXPECT_EQ(fromSoftware.trNanos, utc);
        EXPECT_EQ(fromHardware.trNanos, utc);
        EXPECT_EQ(fromSoftware.tkNanos - fromSoftware.trNanos,
                  localAhead + (leapDone ? second : 0));
        EXPECT_NEAR(static_cast<double>(fromHardware.tkNanos - fromHardware.trNanos),
                    static_cast<double>(localAhead + (leapDone ? second : 0)), 10'000);
        if (lastReference) {
            const int64_t advance = fromHardware.trNanos - *lastReference;
            if (advance == step - second) {
                ++leaps;
                EXPECT_EQ(masterTai, leapTai)
                    << "the second is taken at the leap, not before or after";
            } else {
                EXPECT_EQ(advance, step);
            }
        }
        lastReference = fromHardware.trNanos;
    }
    EXPECT_EQ(leaps, 1);
}

// The members go after those the object has.
std::string describedIn(const HostTimeScale& scale, const std::string& metaData) {
    std::unique_ptr<cJSON, void (*)(cJSON*)> object(cJSON_Parse(metaData.c_str()), cJSON_Delete);
    scale.describeIn(object.get());
    char* text = cJSON_PrintUnformatted(object.get());
    std::string result(text);
    cJSON_free(text);
    return result;
}

TEST(HostTimeScale, MetaDataNamesTheStampingAndThePhc) {
    const std::string metaData = "{\"engine\":\"linuxptp\",\"portState\":\"SLAVE\"}";
    EXPECT_EQ(describedIn(HostTimeScale::softwareStamps(), metaData),
              "{\"engine\":\"linuxptp\",\"portState\":\"SLAVE\",\"timeStamping\":\"software\"}");
    SimulatedPhc phc(0, 0);
    HostTimeScale hardware =
        HostTimeScale::hardwareStamps(std::make_unique<PhcView>(phc), "/dev/ptp3", 37);
    EXPECT_EQ(describedIn(hardware, metaData),
              "{\"engine\":\"linuxptp\",\"portState\":\"SLAVE\",\"timeStamping\":\"hardware\","
              "\"phc\":\"/dev/ptp3\",\"phcCrossTimestamp\":\"simulated\"}");
}

TEST(HostTimeScale, TimePropertiesDecodeAsPtp4lSendsThem) {
    // currentUtcOffset 37, flags UTC valid + PTP time scale + traceable, timeSource GPS.
    TimeProperties properties = ptpd::linuxptp::decodeTimeProperties({0x00, 0x25, 0x1C, 0x20});
    EXPECT_EQ(properties.currentUtcOffset, 37);
    EXPECT_TRUE(properties.ptpTimescale());
    EXPECT_TRUE(properties.utcOffsetValid());
    EXPECT_TRUE(properties.timeTraceable());
    EXPECT_EQ(properties.timeSource, 0x20);
    EXPECT_THROW(ptpd::linuxptp::decodeTimeProperties({0x00, 0x25}), std::runtime_error);
}

// Hardware stamping is asked for through the generated configuration; an
// interface without it fails, naming the interface, never falling back.
TEST(HostTimeScale, HardwareStampingOnAnInterfaceWithoutItFails) {
    ptpd::linuxptp::Ptp4lConfig config;
    config.interface = "lo";
    config.globalOptions = {{"time_stamping", "software"}};
    EXPECT_FALSE(ptpd::linuxptp::hostTimeScaleFor(config).hardware());
    config.globalOptions = {{"time_stamping", "hardware"}};
    try {
        ptpd::linuxptp::hostTimeScaleFor(config);
        FAIL() << "lo has no PHC, yet hardware stamping was accepted";
    } catch (const ptpd::linuxptp::HardwareStampingUnavailable& error) {
        EXPECT_NE(std::string(error.what()).find("interface lo "), std::string::npos)
            << error.what();
        EXPECT_NE(std::string(error.what()).find("no PHC"), std::string::npos) << error.what();
    }
    config.interface = "nosuchif0";
    EXPECT_THROW(ptpd::linuxptp::hostTimeScaleFor(config),
                 ptpd::linuxptp::HardwareStampingUnavailable);
}

// The device path itself: only where the machine has a PHC.
TEST(PhcDevice, ComparesARealPhcWithTheSystemClock) {
    glob_t found{};
    int result = glob("/dev/ptp[0-9]*", 0, nullptr, &found);
    std::vector<std::string> devices(found.gl_pathv,
                                     found.gl_pathv + (result == 0 ? found.gl_pathc : 0));
    globfree(&found);
    if (devices.empty()) GTEST_SKIP() << "no PTP hardware clock (/dev/ptp*) on this machine";
    ptpd::linuxptp::PhcDevice device(devices.front());
    std::vector<CrossReading> readings = device.readings();
    ASSERT_FALSE(readings.empty());
    CrossReading best = ptpd::linuxptp::narrowestReading(readings);
    EXPECT_GE(best.windowNs(), 0);
    EXPECT_LT(best.windowNs(), ptpd::linuxptp::widestUsableWindowNs) << device.method();
    PhcToSystemClock clock(device);
    int64_t phcNow = best.phcNs;
    int64_t system = clock.toSystem(phcNow);
    // The comparison just made: its system time lies within a second of the reading's.
    EXPECT_LT(std::llabs(system - best.systemNs()), second) << device.method();
}

}  // namespace
