// Median and 99th percentile of a set of durations.
#ifndef MARLET_BENCH_SAMPLE_STATISTICS_H
#define MARLET_BENCH_SAMPLE_STATISTICS_H

#include <cstddef>
#include <cstdint>
#include <vector>

namespace bench {

struct Summary {
    size_t count = 0;
    double median = 0;  // nanoseconds
    double p99 = 0;     // nanoseconds, nearest rank
};

Summary summarize(std::vector<int64_t> samples);

// numerator / denominator, or 0 when the denominator is empty.
double ratio(double numerator, double denominator);

}  // namespace bench

#endif
