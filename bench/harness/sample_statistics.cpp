// Order statistics over a copy of the samples.
#include "bench/harness/sample_statistics.h"

#include <algorithm>
#include <cmath>

namespace bench {

Summary summarize(std::vector<int64_t> samples) {
    Summary summary;
    summary.count = samples.size();
    if (samples.empty()) return summary;
    std::sort(samples.begin(), samples.end());
    const size_t n = samples.size();
    summary.median =
        n % 2 == 1
            ? static_cast<double>(samples[n / 2])
            : (static_cast<double>(samples[n / 2 - 1]) + static_cast<double>(samples[n / 2])) / 2.0;
    // Nearest rank: the smallest sample that at least 99 % of all are not above.
    const size_t rank = static_cast<size_t>(std::ceil(0.99 * static_cast<double>(n)));
    summary.p99 = static_cast<double>(samples[std::max<size_t>(rank, 1) - 1]);
    return summary;
}

double ratio(double numerator, double denominator) {
    return denominator > 0 ? numerator / denominator : 0.0;
}

}  // namespace bench
