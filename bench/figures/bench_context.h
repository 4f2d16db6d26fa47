// What every figure needs from the run: where the daemon program is and
// where the daemons leave their files.
#ifndef MARLET_BENCH_BENCH_CONTEXT_H
#define MARLET_BENCH_BENCH_CONTEXT_H

#include <string>

#include "bench/bench_options.h"
#include "bench/harness/figure_table.h"

namespace bench {

struct BenchContext {
    std::string daemonProgram;
    std::string scratch;
};

void measureRoundTrip(const BenchOptions& options, const BenchContext& context, FigureTable& table);
void measureSessionStartStop(const BenchOptions& options, const BenchContext& context,
                             FigureTable& table);
void measureInstanceCycle(const BenchOptions& options, const BenchContext& context,
                          FigureTable& table);
void measureDeathToReport(const BenchOptions& options, const BenchContext& context,
                          FigureTable& table);
void measureScale(const BenchOptions& options, const BenchContext& context, FigureTable& table);
void measurePtp(const BenchOptions& options, const BenchContext& context, FigureTable& table);
// Two instances under the staged reference host; the selected one's master dies.
void measurePtpFailover(const BenchOptions& options, const BenchContext& context,
                        FigureTable& table);
// Why the ptp group cannot run here (root, ip, ptp4l, network namespaces),
// or empty when it can.
std::string ptpUnavailableReason();

}  // namespace bench

#endif
