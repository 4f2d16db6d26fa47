// Tests of the thread start, entry and join: the name and scheduling the
// new thread runs with, and the failure paths of the start.
#include "support/koapal/quarks/thread/koapal_thread.h"

#include <gtest/gtest.h>
#include <sched.h>

#include <cstring>
#include <fstream>
#include <string>

#include "tests/support/koapal/quarks/failing_pthread.h"

namespace {

struct SeenByThread {
    std::string name;
    int policy = -1;
    int priority = -1;
};

void* observeSelf(void* argument) {
    SeenByThread* seen = static_cast<SeenByThread*>(argument);
    std::ifstream comm("/proc/thread-self/comm");
    std::getline(comm, seen->name);
    sched_param parameters{};
    pthread_getschedparam(pthread_self(), &seen->policy, &parameters);
    seen->priority = parameters.sched_priority;
    return nullptr;
}

TEST(KoapalThread, RunsNamedWithOrdinaryScheduling) {
    tErrorInfo info;
    koapal_initErrorInfo(&info);
    nKOAPAL200_tThread thread{};
    SeenByThread seen;
    ASSERT_EQ(koapal_startThread(&thread, observeSelf, &seen, "marlet", &info), 0);
    EXPECT_EQ(thread.started, 1);
    EXPECT_EQ(thread.joinable, 1);
    koapal_joinThread(&thread);

    EXPECT_EQ(seen.name, "marlet");
    EXPECT_EQ(seen.policy, SCHED_OTHER);
    EXPECT_EQ(seen.priority, 0);
    EXPECT_EQ(thread.name, nullptr);
    EXPECT_EQ(thread.started, 0);
    EXPECT_EQ(thread.joinable, 0);
    EXPECT_EQ(thread.handle, pthread_t{});
    EXPECT_EQ(info.code, 0);
}

TEST(KoapalThread, JoiningTwiceDoesNothingTheSecondTime) {
    tErrorInfo info;
    koapal_initErrorInfo(&info);
    nKOAPAL200_tThread thread{};
    SeenByThread seen;
    ASSERT_EQ(koapal_startThread(&thread, observeSelf, &seen, "marlet", &info), 0);
    koapal_joinThread(&thread);
    koapal_joinThread(&thread);
    EXPECT_EQ(thread.joinable, 0);
}

struct StartFailureCase {
    testsupport::PthreadCall failing;
    int64_t line;
};

TEST(KoapalThread, AFailedStartRecordsItsSiteAndLeavesNothingToJoin) {
    const StartFailureCase cases[] = {
        {testsupport::PthreadCall::attrInit, 614},
        {testsupport::PthreadCall::create, 652},
    };
    for (const StartFailureCase& c : cases) {
        SCOPED_TRACE(c.line);
        tErrorInfo info;
        koapal_initErrorInfo(&info);
        nKOAPAL200_tThread thread{};
        SeenByThread seen;
        testsupport::failNextPthreadCall(c.failing);
        EXPECT_EQ(koapal_startThread(&thread, observeSelf, &seen, "marlet", &info), -52008);
        testsupport::failNextPthreadCall(testsupport::PthreadCall::none);

        EXPECT_EQ(info.code, -52008);
        EXPECT_EQ(info.line, c.line);
        EXPECT_STREQ(info.component, "marlet");
        std::string file = info.file;
        EXPECT_NE(file.find("koapal_thread.cpp"), std::string::npos) << file;
        EXPECT_EQ(thread.started, 0);
        EXPECT_EQ(thread.joinable, 0);
        EXPECT_EQ(thread.name, nullptr);

        // The record's handle is garbage after a failed start; a join must
        // not touch it.
        std::memset(&thread.handle, 0x5a, sizeof thread.handle);
        unsigned char before[sizeof thread];
        std::memcpy(before, &thread, sizeof thread);
        koapal_joinThread(&thread);
        EXPECT_EQ(std::memcmp(before, &thread, sizeof thread), 0);
        EXPECT_TRUE(seen.name.empty()) << "the thread function ran";
    }
}

}  // namespace
