// Median and nearest-rank p99 over small sets whose answers are known.
#include "bench/harness/sample_statistics.h"

#include <gtest/gtest.h>

#include <numeric>

namespace bench {
namespace {

std::vector<int64_t> range(int64_t from, int64_t to) {
    std::vector<int64_t> values(static_cast<size_t>(to - from + 1));
    std::iota(values.begin(), values.end(), from);
    return values;
}

std::vector<int64_t> ones(size_t count, std::vector<int64_t> outliers) {
    std::vector<int64_t> values(count, 1);
    values.insert(values.end(), outliers.begin(), outliers.end());
    return values;
}

struct Case {
    const char* name;
    std::vector<int64_t> samples;
    double median;
    double p99;
};

TEST(SampleStatistics, KnownSets) {
    const Case cases[] = {
        {"one sample", {5}, 5, 5},
        {"even count takes the middle pair's mean", {2, 1}, 1.5, 2},
        {"unsorted input", {30, 10, 20}, 20, 30},
        {"1..100", range(1, 100), 50.5, 99},
        {"1..1000", range(1, 1000), 500.5, 990},
        // One slow call in 101 is within the fastest 99 %: p99 ignores it.
        {"one outlier in 101", ones(100, {1000}), 1, 1},
        // Two in 100 are not.
        {"two outliers in 100", ones(98, {1000, 1000}), 1, 1000},
    };
    for (const Case& c : cases) {
        const Summary summary = summarize(c.samples);
        EXPECT_EQ(summary.count, c.samples.size()) << c.name;
        EXPECT_DOUBLE_EQ(summary.median, c.median) << c.name;
        EXPECT_DOUBLE_EQ(summary.p99, c.p99) << c.name;
    }
}

TEST(SampleStatistics, NoSamplesGiveZeroAndRatiosOverNothingAreZero) {
    const Summary empty = summarize({});
    EXPECT_EQ(empty.count, 0u);
    EXPECT_EQ(empty.median, 0);
    EXPECT_EQ(empty.p99, 0);
    // A figure that measured nothing must not read as a met target.
    EXPECT_EQ(ratio(5, 0), 0);
    EXPECT_DOUBLE_EQ(ratio(3, 2), 1.5);
}

}  // namespace
}  // namespace bench
