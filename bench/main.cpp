// marlet-bench: the host side of the benchmarks.  It loads libmarlet.so as
// a host does, provides host functions that return at once, and prints
// every figure with its physical floor measured in the same run and the
// ratio between them.
#include <signal.h>
#include <sys/resource.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <cstdio>
#include <ctime>
#include <exception>
#include <stdexcept>

#include "bench/bench_options.h"
#include "bench/figures/bench_context.h"
#include "bench/figures/daemon_launch.h"
#include "bench/harness/daemon_protocol.h"
#include "bench/harness/figure_table.h"
#include "tests/common/temporary_directory.h"

namespace {

void printHeader(std::FILE* out) {
    struct utsname system {};
    uname(&system);
    char date[64] = "";
    const std::time_t now = std::time(nullptr);
    std::strftime(date, sizeof date, "%Y-%m-%d %H:%M:%S UTC", std::gmtime(&now));
    std::fprintf(out, "marlet benchmarks, %s\n", date);
    std::fprintf(out, "machine: %s %s %s, cores online %ld of %ld; %s build\n", system.sysname,
                 system.release, system.machine, sysconf(_SC_NPROCESSORS_ONLN),
                 sysconf(_SC_NPROCESSORS_CONF), MARLET_BENCH_BUILD_TYPE);
    std::fprintf(out,
                 "medians and p99 (nearest rank); ratios are of figures measured side by "
                 "side in this run\n");
    std::fflush(out);
}

// Hundreds of sessions hold several descriptors each, more than the usual
// soft limit of 1024.
void raiseDescriptorLimit() {
    struct rlimit limit {};
    if (getrlimit(RLIMIT_NOFILE, &limit) != 0) return;
    limit.rlim_cur = limit.rlim_max;
    setrlimit(RLIMIT_NOFILE, &limit);
}

template <typename Figure>
void run(const char* name, Figure figure, const bench::BenchOptions& options,
         const bench::BenchContext& context, bench::FigureTable& table) {
    if (!options.runs(name)) return;
    try {
        figure(options, context, table);
    } catch (const std::exception& failure) {
        table.note(std::string(name) + " failed: " + failure.what());
    }
}

}  // namespace

int main(int argc, char** argv) {
    bench::BenchOptions options;
    if (!bench::parseOptions(argc, argv, &options)) {
        bench::printUsage(argv[0]);
        return 2;
    }
    // A daemon that dies mid-call must not end the host.
    signal(SIGPIPE, SIG_IGN);
    raiseDescriptorLimit();
    try {
        const testsupport::TemporaryDirectory scratch;
        if (scratch.path().empty())
            throw std::runtime_error("no scratch folder under TMPDIR or /tmp");
        const bench::BenchContext context{bench::daemonProgramPath(), scratch.path()};
        bench::setDaemonSetting(bench::scratchVariable, scratch.path());
        printHeader(stdout);
        bench::FigureTable table(stdout);
        run(bench::roundTripFigure, bench::measureRoundTrip, options, context, table);
        run(bench::sessionFigure, bench::measureSessionStartStop, options, context, table);
        run(bench::cycleFigure, bench::measureInstanceCycle, options, context, table);
        run(bench::deathFigure, bench::measureDeathToReport, options, context, table);
        run(bench::scaleFigure, bench::measureScale, options, context, table);
        run(bench::ptpFigure, bench::measurePtp, options, context, table);
        if (options.ptpQuick == 0) {
            run(bench::ptpFailoverFigure, bench::measurePtpFailover, options, context, table);
        }
    } catch (const std::exception& failure) {
        std::fprintf(stderr, "marlet-bench: %s\n", failure.what());
        return 1;
    }
    return 0;
}
