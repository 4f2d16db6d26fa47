// The printed result of a benchmark run: timed figures (median and p99),
// plain values, and ratios against their targets, each line with the
// machine's core count.
#ifndef MARLET_BENCH_FIGURE_TABLE_H
#define MARLET_BENCH_FIGURE_TABLE_H

#include <cstdio>
#include <string>

#include "bench/harness/sample_statistics.h"

namespace bench {

int onlineCores();

class FigureTable {
public:
    explicit FigureTable(std::FILE* out) : out(out) {}

    void section(const std::string& title);
    void timing(const std::string& figure, const Summary& summary);
    // One measured duration, not a distribution.
    void duration(const std::string& figure, double nanoseconds);
    void value(const std::string& figure, double value, const std::string& unit);
    void count(const std::string& figure, long long value, const std::string& unit);
    // target <= 0: no target, the ratio is shown for information.
    void ratioLine(const std::string& figure, double value, double target);
    // A figure whose target is a condition: "met" or "MISSED".
    void verdict(const std::string& figure, const std::string& text, bool met);
    void note(const std::string& text);

private:
    void emit(const std::string& line);

    std::FILE* out;
};

// A duration in nanoseconds with a readable unit ("14.8 us", "1.02 s").
std::string formatDuration(double nanoseconds);

}  // namespace bench

#endif
