// Formatting of the result table.  Every line is written as soon as it is
// known, so a long run shows its progress and a run that fails late still
// leaves what it measured.
#include "bench/harness/figure_table.h"

#include <unistd.h>

#include <cstdarg>

namespace bench {
namespace {

std::string format(const char* pattern, ...) __attribute__((format(printf, 1, 2)));

std::string format(const char* pattern, ...) {
    char buffer[512];
    va_list arguments;
    va_start(arguments, pattern);
    std::vsnprintf(buffer, sizeof buffer, pattern, arguments);
    va_end(arguments);
    return buffer;
}

const int figureWidth = 58;

}  // namespace

int onlineCores() { return static_cast<int>(sysconf(_SC_NPROCESSORS_ONLN)); }

std::string formatDuration(double nanoseconds) {
    if (nanoseconds < 1e6) return format("%.1f us", nanoseconds / 1e3);
    if (nanoseconds < 1e9) return format("%.2f ms", nanoseconds / 1e6);
    return format("%.3f s", nanoseconds / 1e9);
}

void FigureTable::section(const std::string& title) {
    emit("");
    emit(title);
}

void FigureTable::timing(const std::string& figure, const Summary& summary) {
    emit(format("  %-*s cores %-3d n %-7zu median %-11s p99 %s", figureWidth, figure.c_str(),
                onlineCores(), summary.count, formatDuration(summary.median).c_str(),
                formatDuration(summary.p99).c_str()));
}

void FigureTable::duration(const std::string& figure, double nanoseconds) {
    emit(format("  %-*s cores %-3d %s", figureWidth, figure.c_str(), onlineCores(),
                formatDuration(nanoseconds).c_str()));
}

void FigureTable::value(const std::string& figure, double value, const std::string& unit) {
    emit(format("  %-*s cores %-3d %.3g %s", figureWidth, figure.c_str(), onlineCores(), value,
                unit.c_str()));
}

void FigureTable::count(const std::string& figure, long long value, const std::string& unit) {
    emit(format("  %-*s cores %-3d %lld %s", figureWidth, figure.c_str(), onlineCores(), value,
                unit.c_str()));
}

void FigureTable::ratioLine(const std::string& figure, double value, double target) {
    if (target > 0) {
        emit(format("  %-*s cores %-3d ratio %-8.2f target <= %-5.2f %s", figureWidth,
                    figure.c_str(), onlineCores(), value, target,
                    value <= target ? "met" : "MISSED"));
    } else {
        emit(format("  %-*s cores %-3d ratio %.2f", figureWidth, figure.c_str(), onlineCores(),
                    value));
    }
}

void FigureTable::verdict(const std::string& figure, const std::string& text, bool met) {
    emit(format("  %-*s cores %-3d %s  %s", figureWidth, figure.c_str(), onlineCores(),
                text.c_str(), met ? "met" : "MISSED"));
}

void FigureTable::note(const std::string& text) { emit("  note: " + text); }

void FigureTable::emit(const std::string& line) {
    std::fprintf(out, "%s\n", line.c_str());
    std::fflush(out);
}

}  // namespace bench
