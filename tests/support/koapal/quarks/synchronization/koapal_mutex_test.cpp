// Tests of the recursive, priority-inheriting mutexes and of the client
// mutex built at load.
#include "support/koapal/quarks/synchronization/koapal_mutex.h"

#include <gtest/gtest.h>
#include <linux/futex.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <thread>

#include "tests/support/koapal/quarks/failing_pthread.h"

namespace {

int tryLockFromAnotherThread(tMutex* mutex) {
    int result = -1;
    std::thread other([&] {
        result = pthread_mutex_trylock(&mutex->mutex);
        if (result == 0) pthread_mutex_unlock(&mutex->mutex);
    });
    other.join();
    return result;
}

// A priority-inheriting mutex is a kernel PI futex: while it is held, its
// futex word carries the owner's thread id, which the kernel needs in
// order to boost the owner.
bool holdsAsPriorityInheriting(const tMutex& mutex) {
    unsigned word = static_cast<unsigned>(mutex.mutex.__data.__lock);
    return (word & FUTEX_TID_MASK) == static_cast<unsigned>(gettid());
}

TEST(KoapalClientMutex, IsCreatedAtLoad) {
    EXPECT_EQ(clientMutexErrorInfo.size, 216u);
    EXPECT_EQ(clientMutexErrorInfo.code, 0);
    EXPECT_EQ(clientMutex.created, 1);
}

TEST(KoapalClientMutex, IsRecursiveAndPriorityInheriting) {
    ASSERT_EQ(koapal_lockMutex(&clientMutex), 0);
    EXPECT_TRUE(holdsAsPriorityInheriting(clientMutex));
    ASSERT_EQ(koapal_lockMutex(&clientMutex), 0) << "the holder could not lock again";
    EXPECT_EQ(tryLockFromAnotherThread(&clientMutex), EBUSY);
    ASSERT_EQ(koapal_unlockMutex(&clientMutex), 0);
    EXPECT_EQ(tryLockFromAnotherThread(&clientMutex), EBUSY) << "released by one unlock of two";
    ASSERT_EQ(koapal_unlockMutex(&clientMutex), 0);
    EXPECT_EQ(tryLockFromAnotherThread(&clientMutex), 0);
}

TEST(KoapalMutex, DestroyReleasesOnlyACreatedMutexAndOnlyOnce) {
    tErrorInfo info;
    koapal_initErrorInfo(&info);
    tMutex mutex;
    koapal_createRecursiveMutex(&mutex, &info);
    ASSERT_EQ(mutex.created, 1);
    koapal_destroyMutex(&mutex);
    EXPECT_EQ(mutex.created, 0);
    koapal_destroyMutex(&mutex);
    EXPECT_EQ(mutex.created, 0);
}

TEST(KoapalMutex, AFailedInitRecordsItsSiteAndLeavesTheMutexUncreated) {
    tErrorInfo info;
    koapal_initErrorInfo(&info);
    tMutex mutex;
    std::memset(&mutex, 0x5a, sizeof mutex);
    testsupport::failNextPthreadCall(testsupport::PthreadCall::mutexInit);
    koapal_createRecursiveMutex(&mutex, &info);
    testsupport::failNextPthreadCall(testsupport::PthreadCall::none);

    EXPECT_EQ(mutex.created, 0);
    EXPECT_EQ(info.code, -52003);
    EXPECT_EQ(info.line, 623);
    EXPECT_STREQ(info.component, "marlet");
    std::string file = info.file;
    EXPECT_NE(file.find("koapal_mutex.cpp"), std::string::npos) << file;
    koapal_destroyMutex(&mutex);
}

TEST(KoapalMutex, ARecordHoldingAnErrorCreatesNothing) {
    tErrorInfo info;
    koapal_initErrorInfo(&info);
    ASSERT_TRUE(koapal_recordError(&info, -52000, "marlet", "earlier.cpp", 9));
    tMutex mutex;
    std::memset(&mutex, 0x5a, sizeof mutex);
    koapal_createRecursiveMutex(&mutex, &info);
    EXPECT_EQ(mutex.created, 0);
    const tMutex zero{};
    EXPECT_EQ(std::memcmp(&mutex.mutex, &zero.mutex, sizeof mutex.mutex), 0);
    EXPECT_EQ(info.code, -52000);
    EXPECT_EQ(info.line, 9);
}

}  // namespace
