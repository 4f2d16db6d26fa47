// The IEEE 1588 quality conversions.
#include "rpc/quality_conversion.h"

#include <gtest/gtest.h>

#include "rpc/trsubproc_server_handler.h"

namespace {

TEST(VarianceToDeviation, KnownValues) {
    struct Case {
        uint16_t variance;
        double deviation;
        double tolerance;
    };
    // One case a line: clang-format would pack the rows into columns.
    // clang-format off
    const Case cases[] = {
        {0xFFFF, -1.0, 0.0},
        {0x8000, 1000000.0, 1e-6},
        {0x8200, 2000000.0, 1e-6},
        {0x7F00, 707106.78, 0.01},
        {0x0000, 5.42e-14, 0.01e-14},
    };
    // clang-format on
    for (const Case& c : cases) {
        EXPECT_NEAR(rpc::varianceToDeviation(c.variance), c.deviation, c.tolerance)
            << std::hex << c.variance;
    }
}

TEST(ClockAccuracyToSeconds, StandardTableAndTheRest) {
    EXPECT_EQ(rpc::clockAccuracyToSeconds(0x20), 2.5e-8);
    EXPECT_EQ(rpc::clockAccuracyToSeconds(0x21), 1e-7);
    EXPECT_EQ(rpc::clockAccuracyToSeconds(0x29), 0.001);
    EXPECT_EQ(rpc::clockAccuracyToSeconds(0x30), 10.0);
    EXPECT_EQ(rpc::clockAccuracyToSeconds(0x31), 100.0);
    EXPECT_EQ(rpc::clockAccuracyToSeconds(0x00), -1.0);
    for (unsigned code : {0x01u, 0x1Fu, 0x32u, 0x80u, 0xFDu, 0xFEu, 0xFFu}) {
        EXPECT_EQ(rpc::clockAccuracyToSeconds(static_cast<uint8_t>(code)), 0.0) << code;
    }
    int withValue = 0;
    for (double seconds : rpc::clockAccuracySeconds) withValue += seconds > 0.0 ? 1 : 0;
    EXPECT_EQ(withValue, 18);
}

TEST(QualityFromReport, SlaveAccuracyOnlyInSlaveState) {
    TRQuality listening = rpc::qualityFromReport(6, 0x21, 0x23, 0x8000);
    EXPECT_EQ(listening.slaveClockAccuracy, -2.0);
    EXPECT_EQ(listening.instanceAccuracy, 1e-6);
    EXPECT_EQ(listening.deviation, 1000000.0);
    TRQuality slave = rpc::qualityFromReport(9, 0x21, 0x23, 0xFFFF);
    EXPECT_EQ(slave.slaveClockAccuracy, 1e-7);
    EXPECT_EQ(slave.deviation, -1.0);
}

}  // namespace
