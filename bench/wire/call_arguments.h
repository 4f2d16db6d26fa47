// The arguments every timed call carries, the same on every path so that
// the messages have the same sizes.
#ifndef MARLET_BENCH_CALL_ARGUMENTS_H
#define MARLET_BENCH_CALL_ARGUMENTS_H

#include <cstdint>

namespace bench {

struct QualityArguments {
    int8_t ptpState;
    int8_t clockAccuracy;
    int8_t instanceClockAccuracy;
    int16_t offsetScaledLogVariance;
    const char* reasonMsg;
};

// The variance alternates: the handler passes on only a changed quality,
// and every timed setTRQuality is to reach the host.
inline QualityArguments qualityForCall(uint64_t callNumber) {
    const int16_t variance = callNumber % 2 == 0 ? 0x4e5d : 0x4e5e;
    return QualityArguments{9, 0x21, 0x22, variance, "bench quality"};
}

const int64_t benchTrNanos = 1734567890123456789;
const int64_t benchTkNanos = 1734567890123450000;

}  // namespace bench

#endif
