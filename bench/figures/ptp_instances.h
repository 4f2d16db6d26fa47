// The ptp group with many instances at once: each on its own veth pair and
// master, the bare slaves (with their monitor listeners) in one window and
// ours in the next, counted by sequenceId as the single instance is.
#ifndef MARLET_BENCH_FIGURES_PTP_INSTANCES_H
#define MARLET_BENCH_FIGURES_PTP_INSTANCES_H

#include <string>

#include "bench/bench_options.h"
#include "bench/harness/figure_table.h"

namespace bench {

// singleP99: the single instance's relay latency p99 at the fastest rate,
// which the many instances' p99 is printed against.
void measurePtpInstances(const BenchOptions& options, const std::string& dir, double singleP99,
                         FigureTable& table);

}  // namespace bench

#endif
