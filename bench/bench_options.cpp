// Parsing of "--name=value" options.
#include "bench/bench_options.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <sstream>

namespace bench {

const char* const roundTripFigure = "round-trip";
const char* const sessionFigure = "session";
const char* const cycleFigure = "cycle";
const char* const deathFigure = "death";
const char* const scaleFigure = "scale";
const char* const ptpFigure = "ptp";
const char* const ptpFailoverFigure = "ptp-failover";

namespace {

bool parsePositive(const std::string& text, int64_t* value) {
    char* end = nullptr;
    const long long parsed = std::strtoll(text.c_str(), &end, 10);
    if (text.empty() || *end != '\0' || parsed <= 0) return false;
    *value = parsed;
    return true;
}

bool parseFigures(const std::string& text, std::set<std::string>* figures) {
    std::stringstream list(text);
    std::string figure;
    while (std::getline(list, figure, ',')) {
        if (figure != roundTripFigure && figure != sessionFigure && figure != cycleFigure &&
            figure != deathFigure && figure != scaleFigure && figure != ptpFigure &&
            figure != ptpFailoverFigure) {
            return false;
        }
        figures->insert(figure);
        if (figure == ptpFigure) figures->insert(ptpFailoverFigure);
    }
    return !figures->empty();
}

}  // namespace

void printUsage(const char* program) {
    std::fprintf(stderr,
                 "usage: %s [--only=round-trip,session,cycle,death,scale,ptp,ptp-failover]\n"
                 "  [--round-trip-blocks=N] [--round-trip-pairs=N] [--sessions=N] [--cycles=N]\n"
                 "  [--deaths=N] [--deaths-in-parallel=N]\n"
                 "  [--scale-instances=N] [--scale-seconds=N] [--scale-rate=HZ]\n"
                 "  [--burst-instances=N] [--burst-rate=HZ] [--ptp-seconds=N]\n"
                 "  [--ptp-starts=N] [--ptp-instances=N] [--ptp-failovers=N]\n"
                 "  [--ptp-cpu-pairs=N] [--ptp-quick=1]\n",
                 program);
}

bool parseOptions(int argc, char** argv, BenchOptions* options) {
    const std::map<std::string, int64_t*> numbers = {
        {"--round-trip-blocks", &options->roundTripBlocks},
        {"--round-trip-pairs", &options->roundTripPairsPerBlock},
        {"--sessions", &options->sessions},
        {"--cycles", &options->cycles},
        {"--deaths", &options->deaths},
        {"--deaths-in-parallel", &options->deathsInParallel},
        {"--scale-instances", &options->scaleInstances},
        {"--scale-seconds", &options->scaleSeconds},
        {"--scale-rate", &options->scaleRate},
        {"--burst-instances", &options->burstInstances},
        {"--burst-rate", &options->burstRate},
        {"--ptp-seconds", &options->ptpSeconds},
        {"--ptp-starts", &options->ptpStarts},
        {"--ptp-instances", &options->ptpInstances},
        {"--ptp-failovers", &options->ptpFailovers},
        {"--ptp-cpu-pairs", &options->ptpCpuPairs},
        {"--ptp-quick", &options->ptpQuick}};
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        const size_t equals = argument.find('=');
        const std::string name = argument.substr(0, equals);
        const std::string value = equals == std::string::npos ? "" : argument.substr(equals + 1);
        auto number = numbers.find(name);
        const bool accepted = number != numbers.end() ? parsePositive(value, number->second)
                              : name == "--only"      ? parseFigures(value, &options->only)
                                                      : false;
        if (!accepted) {
            std::fprintf(stderr, "%s: cannot use %s\n", argv[0], argv[i]);
            return false;
        }
    }
    return true;
}

}  // namespace bench
