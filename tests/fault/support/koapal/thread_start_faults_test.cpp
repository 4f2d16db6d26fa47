// Every step of a thread start failing in turn (attribute set-up, the name's
// copy, pthread_create): a failed start records -52008 at its line, leaves
// a record that is not joinable and no name behind; a start without a name
// copy still runs its function.
#include <gtest/gtest.h>
#include <sys/prctl.h>

#include <atomic>
#include <cstring>
#include <string>

#include "marlet/koerr_codes.h"
#include "support/koapal/koapal_errorinfo.h"
#include "support/koapal/quarks/thread/koapal_thread.h"
#include "tests/fault/every_failure.h"

namespace {

using faultinject::ArmedCalls;
using faultinject::forEveryFailure;

struct Observation {
    std::atomic<bool> ran{false};
    char name[16] = {};
};

void* observe(void* argument) {
    Observation* observation = static_cast<Observation*>(argument);
    prctl(PR_GET_NAME, observation->name);
    observation->ran = true;
    return nullptr;
}

TEST(ThreadStartFaults, EveryFailedStepLeavesNothingToJoin) {
    unsigned long total = forEveryFailure([&](unsigned long failAt) -> unsigned long {
        nKOAPAL200_tThread thread;
        std::memset(&thread, 0xA5, sizeof thread);
        tErrorInfo info;
        koapal_initErrorInfo(&info);
        Observation observation;
        int64_t result = 0;
        unsigned long counted = 0;
        {
            ArmedCalls armed(failAt);
            result = koapal_startThread(&thread, observe, &observation, "marlet", &info);
            counted = armed.stop();
        }
        std::string failed = faultinject::failedFunction();
        SCOPED_TRACE("failed " + failed);
        EXPECT_EQ(result, info.code);
        if (failed.empty() || failed == "strdup") {
            EXPECT_EQ(info.code, 0);
            EXPECT_EQ(thread.started, 1);
            EXPECT_EQ(thread.joinable, 1);
            koapal_joinThread(&thread);
            EXPECT_TRUE(observation.ran);
            // Without its copy of the name the thread keeps the one it
            // inherited; with it, it carries "marlet".
            if (failed.empty()) {
                EXPECT_STREQ(observation.name, "marlet");
            }
        } else {
            EXPECT_EQ(info.code, koapalerr_osFault);
            EXPECT_EQ(info.line, failed == "pthread_attr_init" ? 614 : 652);
            EXPECT_STREQ(info.component, "marlet");
            EXPECT_NE(std::strstr(info.file, "koapal_thread"), nullptr) << info.file;
            EXPECT_EQ(thread.started, 0);
            EXPECT_EQ(thread.joinable, 0);
            EXPECT_EQ(thread.name, nullptr);
            unsigned char before[sizeof thread];
            std::memcpy(before, &thread, sizeof thread);
            koapal_joinThread(&thread);
            EXPECT_EQ(std::memcmp(before, &thread, sizeof thread), 0) << "join must do nothing";
            EXPECT_FALSE(observation.ran);
        }
        EXPECT_EQ(thread.joinable, 0);
        EXPECT_EQ(faultinject::liveBlocks(), 0u);
        return counted;
    });
    // Attribute set-up (four calls), the name's copy and the creation.
    EXPECT_EQ(total, 6u);
}

}  // namespace
