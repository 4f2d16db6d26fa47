// Replaces syslog for the test process: the executable exports these
// definitions, so both the test's own code and a loaded libmarlet.so log
// here instead of to the system log.
#include "tests/common/syslog_capture.h"

#include <syslog.h>

#include <condition_variable>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <thread>

namespace {

std::mutex& captureMutex() {
    static std::mutex mutex;
    return mutex;
}
std::condition_variable& captureChanged() {
    static std::condition_variable changed;
    return changed;
}
std::vector<testsupport::LogLine>& capturedLines() {
    static std::vector<testsupport::LogLine> lines;
    return lines;
}

void record(int priority, const char* format, va_list args) {
    char text[2048];
    vsnprintf(text, sizeof text, format, args);
    {
        std::lock_guard<std::mutex> lock(captureMutex());
        capturedLines().push_back({LOG_PRI(priority), text});
    }
    captureChanged().notify_all();
    // Child processes hand their lines to the parent test through a file.
    if (const char* path = std::getenv("MARLET_TEST_SYSLOG_FILE")) {
        if (FILE* file = std::fopen(path, "a")) {
            std::fprintf(file, "%d %s\n", LOG_PRI(priority), text);
            std::fclose(file);
        }
    }
}

}  // namespace

extern "C" {

__attribute__((visibility("default"))) void vsyslog(int priority, const char* format,
                                                    va_list args) {
    record(priority, format, args);
}

__attribute__((visibility("default"))) void syslog(int priority, const char* format, ...) {
    va_list args;
    va_start(args, format);
    record(priority, format, args);
    va_end(args);
}

// The fortified names, in case a build turns _FORTIFY_SOURCE on.
__attribute__((visibility("default"))) void __syslog_chk(int priority, int, const char* format,
                                                         ...) {
    va_list args;
    va_start(args, format);
    record(priority, format, args);
    va_end(args);
}

__attribute__((visibility("default"))) void __vsyslog_chk(int priority, int, const char* format,
                                                          va_list args) {
    record(priority, format, args);
}

}  // extern "C"

namespace testsupport {

void clearSyslog() {
    std::lock_guard<std::mutex> lock(captureMutex());
    capturedLines().clear();
}

std::vector<LogLine> syslogLines() {
    std::lock_guard<std::mutex> lock(captureMutex());
    return capturedLines();
}

std::vector<LogLine> syslogLinesContaining(const std::string& fragment) {
    std::vector<LogLine> found;
    for (const LogLine& line : syslogLines()) {
        if (line.text.find(fragment) != std::string::npos) found.push_back(line);
    }
    return found;
}

bool waitForSyslog(const std::string& fragment, std::chrono::milliseconds timeout) {
    std::unique_lock<std::mutex> lock(captureMutex());
    return captureChanged().wait_for(lock, timeout, [&] {
        for (const LogLine& line : capturedLines()) {
            if (line.text.find(fragment) != std::string::npos) return true;
        }
        return false;
    });
}

}  // namespace testsupport
