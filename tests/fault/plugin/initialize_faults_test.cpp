// Every fallible call of kozeltr_initialize failing in turn: the command
// line, the session's objects, its thread start.  No exception leaves the
// entry point, a failed initialize leaves the slot empty and no block,
// descriptor or thread behind, no failed stop is reported, and the next
// initialize of the same slot succeeds.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>

#include "marlet/koerr_status.h"
#include "marlet/kozeltr.h"
#include "tests/common/process_figures.h"
#include "tests/common/syslog_capture.h"
#include "tests/fault/every_failure.h"

namespace {

using faultinject::ArmedCalls;
using faultinject::forEveryFailure;

int openDescriptors() { return testsupport::currentFigures().descriptors; }

int threads() { return testsupport::currentFigures().threads; }

// Threads of a stopped session end shortly after the stop returns.
bool settlesAt(int descriptors, int threadCount) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (openDescriptors() != descriptors || threads() != threadCount) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

void release(koerr_Status& status) {
    if (status.json != nullptr) status.reallocate(&status, 0);
}

TEST(InitializeFaults, AFailedInitializeLeavesNothingAndTheNextOneSucceeds) {
    TRInstance* slot = nullptr;
    const char* configuration = "{\"interface\":\"eth3\",\"priority1\":7}";
    // The first initialize builds what lives for the whole process.
    {
        koerr_Status status = KOERR_STATUS_INIT;
        kozeltr_initialize(&slot, configuration, &status);
        ASSERT_EQ(status.code, 0);
        kozeltr_finalize(&slot);
        release(status);
    }
    ASSERT_TRUE(settlesAt(openDescriptors(), threads()));
    const int descriptors = openDescriptors();
    const int threadCount = threads();

    unsigned long total = forEveryFailure([&](unsigned long failAt) -> unsigned long {
        koerr_Status status = KOERR_STATUS_INIT;
        bool escaped = false;
        unsigned long counted = 0;
        testsupport::clearSyslog();
        {
            ArmedCalls armed(failAt);
            try {
                kozeltr_initialize(&slot, configuration, &status);
            } catch (...) {
                escaped = true;
            }
            counted = armed.stop();
        }
        const std::string failed = faultinject::failedFunction();
        SCOPED_TRACE("failed " + failed);
        EXPECT_FALSE(escaped) << "an exception left kozeltr_initialize";
        // Either a whole instance or none.
        if (status.code == 0) {
            EXPECT_NE(slot, nullptr);
            if (!failed.empty()) std::printf("[ tolerated ] failed %s\n", failed.c_str());
        } else {
            EXPECT_FALSE(failed.empty());
            EXPECT_LT(status.code, 0);
            EXPECT_EQ(slot, nullptr);
        }
        // Whatever happened, finalize ends it; then nothing is left.
        kozeltr_finalize(&slot);
        EXPECT_EQ(slot, nullptr);
        release(status);
        // A session whose thread never started has nothing to stop.
        EXPECT_TRUE(testsupport::syslogLinesContaining("failed to stop").empty());
        EXPECT_EQ(faultinject::liveBlocks(), 0u);
        EXPECT_TRUE(settlesAt(descriptors, threadCount))
            << "descriptors " << openDescriptors() << " (were " << descriptors << "), threads "
            << threads() << " (were " << threadCount << ")";
        // The session's name is free again: the same slot initializes.
        koerr_Status again = KOERR_STATUS_INIT;
        kozeltr_initialize(&slot, configuration, &again);
        EXPECT_EQ(again.code, 0);
        kozeltr_finalize(&slot);
        release(again);
        return counted;
    });
    EXPECT_GE(total, 40u);
}

}  // namespace
