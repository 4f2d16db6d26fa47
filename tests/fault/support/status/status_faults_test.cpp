// Every allocation of the status record and the details writer failing in
// turn, with the default callback and with a host callback of its own: the
// code is still set, the buffer keeps its layout and a complete JSON
// object, the text is what the writes before the failure made it, and no
// block is left behind.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "marlet/koerr_codes.h"
#include "marlet/koerr_details.h"
#include "marlet/koerr_status.h"
#include "support/status/koerr_exception.h"
#include "tests/fault/details_layout.h"
#include "tests/fault/every_failure.h"

namespace {

using faultinject::ArmedCalls;
using faultinject::detailsAreOneContainer;
using faultinject::detailsLayoutHolds;
using faultinject::forEveryFailure;

// One fixed origin serves all runs, so the text of a failing run can be compared byte for byte
// with that of the reference run.
const koerr_Origin testOrigin = {"tests/fault/support/status/status_faults_test.cpp", 41, "marlet",
                                 "koapalerr_resourceNotFound"};

// A host's own callback: sizes that are not powers of two, its own malloc
// blocks, and the layout laid out by hand rather than by koerr_jsonInit.
bool hostReallocate(koerr_Status* status, uint32_t newCapacity) {
    // A capacity of 0 releases the block and resets both fields, so the status can be filled or
    // released again. The code is left alone.
    if (newCapacity == 0) {
        std::free(status->json);
        status->json = nullptr;
        status->capacity = 0;
        return true;
    }
    if (newCapacity <= status->capacity) return true;
    // Keeps the size computed next at or below 0x7fffffff, so the addition of 24 cannot wrap.
    if (newCapacity > 0x7fffffffu - 24) return false;
    uint32_t size = newCapacity + 24;
    // The new block is obtained before the old one is freed. When this fails, the status still has
    // its old text and capacity, which the tests rely on for the text written before the failure.
    char* block = static_cast<char*>(std::malloc(size));
    if (block == nullptr) return false;
    std::memset(block, 0, size);
    // A status without a buffer starts as an empty object. The copy leaves out the terminator,
    // which the zeroed block supplies, and it cannot reach the last byte because the new size is
    // larger than the old capacity.
    const char* old = status->json != nullptr ? status->json : "{}";
    std::memcpy(block, old, std::strlen(old));
    // The sentinel takes the last byte of the block, and the capacity counts it: a request for 100
    // gives a block and a capacity of 124 with the sentinel at index 123.
    block[size - 1] = KOERR_JSON_SENTINEL;
    std::free(status->json);
    status->json = block;
    status->capacity = size;
    return true;
}

// The callback is set before anything is stored, so the one that allocates the buffer is also the
// one that later frees it.
koerr_Status freshStatus(koerr_ReallocateFunction callback) {
    koerr_Status status = KOERR_STATUS_INIT;
    status.reallocate = callback;
    return status;
}

void release(koerr_Status& status) {
    if (status.json != nullptr) status.reallocate(&status, 0);
}

// Returns a copy, which stays valid when a later growth moves the buffer or the status is
// released. No buffer gives an empty string, which differs from the "{}" of empty details.
std::string textOf(const koerr_Status& status) {
    return status.json != nullptr ? std::string(status.json) : std::string();
}

// A failure site that adds context, as the directory reader does, with
// texts long enough to make the buffer grow several times.
constexpr int chainSteps = 8;

// Step 0 is the error with its origin, steps 1 to 7 are the writes of context. Calling afterStep
// with the same numbers in every run lets a failing run be matched with the snapshots of the
// reference run.
template <typename AfterStep>
bool writeContextChain(koerr_Status* status, AfterStep afterStep) {
    bool detailsOk = true;
    koerr_setError(status, koapalerr_resourceNotFound, &testOrigin, &detailsOk);
    afterStep(0);
    // Growing may move the buffer, so each write returns the position for the next one, and a
    // position from before a write must not be used again.
    koerr_GrowHandler handler = {koerr_growAt, status};
    const std::string longText(700, 'x');
    // Once escaped these 300 characters take 1800 bytes. Together with the 700 above, the details
    // exceed 2500 bytes, which is what makes the capacity check of more than 2048 hold.
    const std::string escaped(300, '\x01');  // six bytes each once escaped
    char* position = koerr_reserve(status, 2);
    position = koerr_jsonAddObject(position, "internal_error", &handler);
    afterStep(1);
    position = koerr_jsonAddString(position, "api", "errno", &handler);
    afterStep(2);
    position = koerr_jsonAddInt(position, "code", 2, &handler);
    afterStep(3);
    position = koerr_jsonAddString(position, "string", longText.c_str(), &handler);
    afterStep(4);
    position = koerr_jsonLeaveObject(position);
    position = koerr_jsonAddObject(position, "kosysq_debug", &handler);
    afterStep(5);
    position = koerr_jsonAddString(position, "desc", escaped.c_str(), &handler);
    afterStep(6);
    // This value is 2 to the power 32, one more than 32 bits can hold, so a writer that cut it to
    // 32 bits would write 0.
    position = koerr_jsonAddULong(position, "fileSize", 4294967296ul, &handler);
    afterStep(7);
    (void)position;
    return detailsOk;
}

// The parameter is the reallocation callback, so the whole series of failures is run once for each
// callback.
class DetailsChainFaults : public ::testing::TestWithParam<koerr_ReallocateFunction> {};

TEST_P(DetailsChainFaults, EveryFailureKeepsTheTextOfTheWritesBeforeIt) {
    // The text after each step of a run in which nothing fails.
    std::vector<std::string> snapshots(chainSteps);
    {
        koerr_Status reference = freshStatus(GetParam());
        writeContextChain(&reference, [&](int step) { snapshots[step] = textOf(reference); });
        ASSERT_GT(reference.capacity, 2048u) << "the chain must make the buffer grow";
        ASSERT_TRUE(detailsAreOneContainer(reference.json));
        release(reference);
    }

    unsigned long total = forEveryFailure([&](unsigned long failAt) -> unsigned long {
        koerr_Status status = freshStatus(GetParam());
        int failedStep = -1;
        bool detailsOk = false;
        unsigned long counted = 0;
        {
            ArmedCalls armed(failAt);
            detailsOk = writeContextChain(&status, [&](int step) {
                // failureInjected stays true once a call has failed, so only the first step that
                // sees it is kept. The value -1 stands for a run without failure.
                if (failedStep < 0 && faultinject::failureInjected()) failedStep = step;
            });
            counted = armed.stop();
        }
        SCOPED_TRACE("failed " + faultinject::failedFunction() + " in step " +
                     std::to_string(failedStep));
        EXPECT_EQ(status.code, koapalerr_resourceNotFound);
        // The flag is filled by koerr_setError alone. A failure in a later write therefore leaves
        // it true, and only step 0 turns it false.
        EXPECT_EQ(detailsOk, failedStep != 0);
        EXPECT_TRUE(detailsLayoutHolds(status));
        EXPECT_TRUE(detailsAreOneContainer(status.json)) << textOf(status);
        if (failedStep == 0) {
            // The origin lost some of its members; the context written after
            // it, on the buffer the reservation made, is all there.
            const std::string& origin = snapshots[0];
            // Cutting at the origin's length drops its text and the comma that replaced its
            // closing brace. With an origin {"a":1} of 7 characters and a final text
            // {"a":1,"b":2}, the context is "b":2} with its brace.
            std::string context = snapshots.back().substr(origin.size());
            std::string text = textOf(status);
            EXPECT_GE(text.size(), context.size());
            // The minimum keeps the subtraction from wrapping if the text is shorter than the
            // context, since the EXPECT_GE above does not stop the run.
            std::size_t headSize = text.size() - std::min(context.size(), text.size());
            EXPECT_EQ(text.substr(headSize), context) << text;
            std::string head = text.substr(0, headSize);
            // What precedes the context is either the bare brace or a beginning of the origin that
            // ends in a comma. A complete origin would not match, because it has its closing brace
            // where the head has the comma.
            EXPECT_TRUE(head == "{" || (!head.empty() && head.back() == ',' &&
                                        origin.compare(0, head.size(), head) == 0))
                << text;
        } else {
            // The failing write and every later write of the chain wrote
            // nothing.
            std::string expected = failedStep < 0 ? snapshots.back() : snapshots[failedStep - 1];
            EXPECT_EQ(textOf(status), expected);
        }
        release(status);
        EXPECT_EQ(faultinject::liveBlocks(), 0u);
        return counted;
    });
    EXPECT_GE(total, 4u) << "the first buffer and at least three growths";
}

INSTANTIATE_TEST_SUITE_P(Callbacks, DetailsChainFaults,
                         ::testing::Values(&koerr_defaultReallocate, &hostReallocate));

// A source whose text needs a larger buffer than the destination has.
koerr_Status longSource() {
    koerr_Status source = KOERR_STATUS_INIT;
    koerr_setCode(&source, koapalerr_osFault);
    // The text has 1508 characters: 6 before the value, 1500 in it and 2 after. The source keeps
    // the callback from KOERR_STATUS_INIT, whichever one the destination uses.
    std::string text = "{\"k\":\"" + std::string(1500, 'v') + "\"}";
    koerr_setJson(&source, text.c_str());
    return source;
}

// The destination holds a warning with details before the error arrives.
koerr_Status warnedDestination(koerr_ReallocateFunction callback) {
    koerr_Status destination = freshStatus(callback);
    // A positive code is a warning, which the error being merged is allowed to replace.
    koerr_setCode(&destination, 3);
    koerr_setJson(&destination, "{\"w\":1}");
    return destination;
}

class MergeFaults : public ::testing::TestWithParam<koerr_ReallocateFunction> {};

TEST_P(MergeFaults, CopyLeavesTheDestinationUntouchedWhenItCannotStoreTheText) {
    // One source, built while no failure is armed, serves all runs and is released after the last,
    // so liveBlocks is read only at the end.
    koerr_Status source = longSource();
    unsigned long total = forEveryFailure([&](unsigned long failAt) -> unsigned long {
        koerr_Status destination = warnedDestination(GetParam());
        bool copied = false;
        unsigned long counted = 0;
        {
            ArmedCalls armed(failAt);
            copied = koerr_copy(&destination, &source);
            counted = armed.stop();
        }
        bool failed = faultinject::failureInjected();
        EXPECT_EQ(copied, !failed);
        // A copy is all or nothing: if the text cannot be stored, the code stays 3 as well and the
        // warning's details survive.
        EXPECT_EQ(destination.code, failed ? 3 : koapalerr_osFault);
        EXPECT_EQ(textOf(destination), failed ? std::string("{\"w\":1}") : textOf(source));
        EXPECT_TRUE(detailsLayoutHolds(destination));
        release(destination);
        return counted;
    });
    EXPECT_GE(total, 1u);
    release(source);
    EXPECT_EQ(faultinject::liveBlocks(), 0u);
}

TEST_P(MergeFaults, MergeSetsTheCodeAndReportsLostDetails) {
    koerr_Status source = longSource();
    unsigned long total = forEveryFailure([&](unsigned long failAt) -> unsigned long {
        koerr_Status destination = warnedDestination(GetParam());
        bool replaced = false;
        bool detailsOk = true;
        unsigned long counted = 0;
        {
            ArmedCalls armed(failAt);
            replaced = koerr_merge(&destination, &source, &detailsOk);
            counted = armed.stop();
        }
        bool failed = faultinject::failureInjected();
        // The two results are independent: replaced tells that the error took the warning's place,
        // detailsOk whether its text came along. Unlike koerr_copy, a merge sets the code even
        // when the text is lost.
        EXPECT_TRUE(replaced);
        EXPECT_EQ(destination.code, koapalerr_osFault);
        EXPECT_EQ(detailsOk, !failed);
        // Replacing the warning reset its details before the copy failed.
        EXPECT_EQ(textOf(destination), failed ? std::string("{}") : textOf(source));
        EXPECT_TRUE(detailsLayoutHolds(destination));
        release(destination);
        return counted;
    });
    EXPECT_GE(total, 1u);
    release(source);
    EXPECT_EQ(faultinject::liveBlocks(), 0u);
}

TEST_P(MergeFaults, MergeMoveCopiesOnlyBetweenDifferentCallbacks) {
    unsigned long total = forEveryFailure([&](unsigned long failAt) -> unsigned long {
        // The move may take the source's buffer, so each run needs a new source, and its text is
        // saved before the call for the comparison afterwards.
        koerr_Status source = longSource();
        std::string sourceText = textOf(source);
        koerr_Status destination = warnedDestination(GetParam());
        bool detailsOk = true;
        unsigned long counted = 0;
        {
            ArmedCalls armed(failAt);
            koerr_mergeMove(&destination, &source, &detailsOk);
            counted = armed.stop();
        }
        bool failed = faultinject::failureInjected();
        EXPECT_EQ(destination.code, koapalerr_osFault);
        EXPECT_EQ(source.code, koapalerr_osFault);
        EXPECT_EQ(detailsOk, !failed);
        EXPECT_EQ(textOf(destination), failed ? std::string("{}") : sourceText);
        EXPECT_TRUE(detailsLayoutHolds(destination));
        // Both sides must still be valid after the move, because both are released below and a
        // buffer owned twice would be freed twice.
        EXPECT_TRUE(detailsLayoutHolds(source));
        release(destination);
        release(source);
        EXPECT_EQ(faultinject::liveBlocks(), 0u);
        return counted;
    });
    // A block must be freed by the callback that allocated it. With equal callbacks it can change
    // owner as it is, otherwise the text has to be copied into a new block, which is the
    // allocation that can fail.
    if (GetParam() == &koerr_defaultReallocate) {
        EXPECT_EQ(total, 0u) << "the same callback hands the buffer over without allocating";
    } else {
        EXPECT_GE(total, 1u);
    }
}

INSTANTIATE_TEST_SUITE_P(Callbacks, MergeFaults,
                         ::testing::Values(&koerr_defaultReallocate, &hostReallocate));

// An error raised in a scope travels out as koerr::Exception whatever the
// allocator did: the code always, the details when there was room.
TEST(ScopedStatusFaults, TheErrorLeavesTheScopeWhateverTheDetailsCost) {
    unsigned long total = forEveryFailure([&](unsigned long failAt) -> unsigned long {
        int32_t caughtCode = 0;
        std::string what = "not thrown";
        unsigned long counted = 0;
        {
            ArmedCalls armed(failAt);
            try {
                // The exception is thrown when this object leaves its scope with an error set, so
                // the writes below must come before the end of the try block.
                koerr::ScopedStatus scoped;
                koerr_setError(scoped, koapalerr_memoryFull, &testOrigin, nullptr);
                koerr_GrowHandler handler = {koerr_growAt, scoped.get()};
                koerr_jsonAddString(koerr_reserve(scoped, 2), "context",
                                    "a text that fits in the first buffer", &handler);
            } catch (const koerr::Exception& exception) {
                // Counting stops before the text is copied, so the string made by the test is not
                // taken for an allocation of the code under test.
                counted = armed.stop();
                caughtCode = exception.status().code;
                what = exception.what();
            }
            // Reached with 0 when nothing was thrown. The run is still ended properly, and the
            // caught code of 0 then fails the check below.
            if (counted == 0) counted = armed.stop();
        }
        EXPECT_EQ(caughtCode, koapalerr_memoryFull);
        if (faultinject::failureInjected()) {
            // After a failure the text may be missing or lack members, but it must never be a
            // broken object.
            EXPECT_TRUE(what.empty() || detailsAreOneContainer(what.c_str())) << what;
        } else {
            EXPECT_TRUE(detailsAreOneContainer(what.c_str())) << what;
            EXPECT_NE(what.find("\"context\""), std::string::npos);
        }
        EXPECT_EQ(faultinject::liveBlocks(), 0u);
        return counted;
    });
    EXPECT_GE(total, 1u);
}

}  // namespace
