// The directory table on its own: defaults, lookup, and relocation through
// stand-in relocation functions.
#include "support/kosysq/directory_table.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "tests/support/kosysq/kosysq_test_support.h"

namespace {

using kosysq::DirectoryTable;
using kosysq::String;
using kosysqtest::FailingAllocation;
using kosysqtest::OwnedStatus;

// Drives a directory table through plain callback functions that take the place of the relocation
// library. The callbacks receive no context pointer, so what they answer and which names they were
// asked for live in file-level variables that SetUp resets before each test. A test sets the
// answer, installs a callback, relocates, and then reads the result by index or through lookup().
// The status passed along shows whether a step was refused, failed or went through.
const std::vector<std::pair<std::string, std::string>>& expectedDefaults =
    kosysqtest::expectedDirectoryDefaults();

// What the stand-in relocation function saw and answers.
std::vector<std::string> askedNames;
std::string relocatedName;
std::string relocatedValue;
// Returned for every name by failEveryName; the negative values put here stand for different
// errors of the relocation library.
int failingAnswer = 0;

// Follows the callback contract the table relies on: 1 means the buffer holds a new value, 0 means
// the name has no relocation and keeps what it has. The size check pins the 255 bytes the table
// offers.
int answerOneName(const char* name, char* buffer, int size) {
    askedNames.push_back(name);
    EXPECT_EQ(size, 255);
    if (relocatedName == name) {
        std::snprintf(buffer, static_cast<size_t>(size), "%s", relocatedValue.c_str());
        return 1;
    }
    return 0;
}

// Leaves the buffer untouched, so a table that used it despite the negative answer would read
// content nobody wrote.
int failEveryName(const char* name, char*, int) {
    askedNames.push_back(name);
    return failingAnswer;
}

// Fills the whole buffer without a terminating NUL.
int overrunBuffer(const char*, char* buffer, int size) {
    std::memset(buffer, 'z', static_cast<size_t>(size));
    return 1;
}

class DirectoryTableTest : public testing::Test {
protected:
    void SetUp() override {
        askedNames.clear();
        relocatedName.clear();
        relocatedValue.clear();
        failingAnswer = 0;
        ASSERT_TRUE(table.appendDefaults(construction.get()));
    }

    // Both calls share the status: if the key cannot be assigned, the lookup sees the error and
    // does nothing, so an empty result has to be read together with the status.
    std::string lookup(const char* name, OwnedStatus& status) {
        String key;
        String value;
        key.assign(name, status.get());
        table.lookup(key, value, status.get());
        return value.c_str();
    }

    // Uses a status of its own, so an error already stored elsewhere cannot block the lookup.
    std::string effective(const char* name) {
        OwnedStatus status;
        std::string value = lookup(name, status);
        EXPECT_EQ(status.code(), 0) << name;
        return value;
    }

    DirectoryTable table;
    // Carries the outcome of SetUp into the test body, where several tests pass it on to the
    // relocation; a final code of 0 covers both.
    OwnedStatus construction;
};

TEST_F(DirectoryTableTest, HoldsTheNineteenDefaultsInOrder) {
    // An assertion rather than an expectation, because the loop below indexes the table up to the
    // expected size.
    ASSERT_EQ(table.size(), expectedDefaults.size());
    for (size_t i = 0; i < expectedDefaults.size(); ++i) {
        EXPECT_STREQ(table[i].name.c_str(), expectedDefaults[i].first.c_str());
        EXPECT_STREQ(table[i].defaultValue.c_str(), expectedDefaults[i].second.c_str());
        EXPECT_STREQ(table[i].effectiveValue.c_str(), expectedDefaults[i].second.c_str());
    }
    EXPECT_EQ(construction.code(), 0);
}

TEST_F(DirectoryTableTest, LookupOfAnUnknownNameFailsWithoutDetails) {
    // Near misses of "bindir": other case, one character short, one trailing space. Only an exact
    // match may succeed.
    for (const char* name : {"nosuchdir", "BINDIR", "bindi", "bindir "}) {
        OwnedStatus status;
        EXPECT_EQ(lookup(name, status), "") << name;
        EXPECT_EQ(status.code(), koapalerr_osFault) << name;
        EXPECT_EQ(status.record.json, nullptr) << name;
    }
}

TEST_F(DirectoryTableTest, LookupDoesNothingOnAnErrorStatus) {
    OwnedStatus status(koapalerr_resourceNotFound);
    String key;
    String value;
    table.lookup(key, value, status.get());
    EXPECT_STREQ(value.c_str(), "");
    // A lookup that ran would have failed on the empty key with koapalerr_osFault, so the
    // unchanged code shows that it never started.
    EXPECT_EQ(status.code(), koapalerr_resourceNotFound);
}

TEST_F(DirectoryTableTest, RelocationOfOneNameChangesOnlyItsEffectiveValue) {
    relocatedName = "bindir";
    relocatedValue = "/opt/x/bin";
    table.setRelocateFunction(answerOneName);
    table.relocateDefaults(construction.get());
    EXPECT_EQ(construction.code(), 0);
    // One question per default, and the loop checks that they come in table order.
    ASSERT_EQ(askedNames.size(), expectedDefaults.size());
    for (size_t i = 0; i < expectedDefaults.size(); ++i) {
        const std::string& name = expectedDefaults[i].first;
        EXPECT_EQ(askedNames[i], name);
        EXPECT_EQ(effective(name.c_str()),
                  name == "bindir" ? "/opt/x/bin" : expectedDefaults[i].second);
    }
    // Index 2 is bindir, after prefixdir and execprefixdir. Its default must outlive the
    // relocation.
    EXPECT_STREQ(table[2].defaultValue.c_str(), "/usr/bin");
}

TEST_F(DirectoryTableTest, ANameOutsideTheTableIsAppended) {
    relocatedName = "extradir";
    relocatedValue = "/opt/extra";
    table.setRelocateFunction(answerOneName);
    table.relocate("extradir", construction.get());
    EXPECT_EQ(construction.code(), 0);
    ASSERT_EQ(table.size(), expectedDefaults.size() + 1);
    EXPECT_STREQ(table[expectedDefaults.size()].name.c_str(), "extradir");
    // A new entry has no built-in default, so the answer fills both the default and the effective
    // value.
    EXPECT_STREQ(table[expectedDefaults.size()].defaultValue.c_str(), "/opt/extra");
    EXPECT_EQ(effective("extradir"), "/opt/extra");
}

TEST_F(DirectoryTableTest, ANegativeAnswerStopsTheRelocationWithoutDetails) {
    // The last value is the smallest int, written as a subtraction because 2147483648 does not fit
    // in an int. Whatever the negative number, the same status code is stored.
    for (int answer : {-1, -52000, -2147483647 - 1}) {
        DirectoryTable fresh;
        OwnedStatus status;
        ASSERT_TRUE(fresh.appendDefaults(status.get()));
        // SetUp runs once per test, not once per round, so the names recorded in the previous
        // round are dropped here.
        askedNames.clear();
        failingAnswer = answer;
        fresh.setRelocateFunction(failEveryName);
        fresh.relocateDefaults(status.get());
        EXPECT_EQ(status.code(), koapalerr_resourceNotFound) << answer;
        EXPECT_EQ(status.record.json, nullptr) << answer;
        // Only the first name was asked, so the relocation gave up there instead of trying the
        // other eighteen.
        EXPECT_EQ(askedNames, std::vector<std::string>{"prefixdir"}) << answer;
    }
}

TEST_F(DirectoryTableTest, AnErrorAlreadyStoredKeepsTheFunctionUncalled) {
    OwnedStatus failed(koapalerr_memoryFull);
    table.setRelocateFunction(answerOneName);
    table.relocate("bindir", failed.get());
    EXPECT_TRUE(askedNames.empty());
    EXPECT_EQ(failed.code(), koapalerr_memoryFull);
    EXPECT_EQ(failed.record.json, nullptr);
}

TEST_F(DirectoryTableTest, AWarningAlreadyStoredStillRelocates) {
    OwnedStatus warned(3);
    relocatedName = "docdir";
    relocatedValue = "/opt/doc";
    table.setRelocateFunction(answerOneName);
    table.relocate("docdir", warned.get());
    EXPECT_EQ(warned.code(), 3);
    EXPECT_EQ(effective("docdir"), "/opt/doc");
}

TEST_F(DirectoryTableTest, AnAnswerWithoutTerminatorIsCutToTheBuffer) {
    table.setRelocateFunction(overrunBuffer);
    table.relocate("datadir", construction.get());
    EXPECT_EQ(construction.code(), 0);
    // The callback writes 255 bytes without a NUL; the table keeps 254 of them and needs the last
    // for the terminator.
    EXPECT_EQ(effective("datadir"), std::string(254, 'z'));
}

TEST_F(DirectoryTableTest, AFailedAppendLeavesTheTableAsItWas) {
    relocatedName = "extradir";
    relocatedValue = "/opt/extra";
    table.setRelocateFunction(answerOneName);
    // Fails request 0, then 1, and so on, each time on a fresh table, until a round finishes
    // without its chosen request being reached. No count of allocations is written down, so the
    // test still covers them all if that number changes.
    for (int request = 0;; ++request) {
        DirectoryTable fresh;
        OwnedStatus status;
        ASSERT_TRUE(fresh.appendDefaults(status.get()));
        // The defaults are in place before the gate exists, so only allocations made by relocate()
        // are numbered.
        fresh.setRelocateFunction(answerOneName);
        bool failed;
        {
            FailingAllocation failOne(request);
            fresh.relocate("extradir", status.get());
            // Numbers start at 0, so the chosen request was reached only if more than that many
            // were made: with 3 requests seen, number 2 failed but number 3 never came.
            failed = request < FailingAllocation::requests();
        }
        if (!failed) {
            EXPECT_EQ(status.code(), 0);
            EXPECT_EQ(fresh.size(), expectedDefaults.size() + 1);
            break;
        }
        EXPECT_EQ(status.code(), koapalerr_memoryFull) << request;
        EXPECT_EQ(fresh.size(), expectedDefaults.size()) << request;
        EXPECT_STREQ(fresh[2].effectiveValue.c_str(), "/usr/bin") << request;
    }
}

TEST(DirectoryTableDefaults, AnAllocationFailureStopsTheDefaults) {
    // Each of the first four requests comes before any entry counts as part of the table, so the
    // size must still be 0 after the failure.
    for (int request = 0; request < 4; ++request) {
        DirectoryTable table;
        OwnedStatus status;
        {
            FailingAllocation failOne(request);
            EXPECT_FALSE(table.appendDefaults(status.get()));
        }
        EXPECT_EQ(status.code(), koapalerr_memoryFull);
        EXPECT_EQ(table.size(), 0u) << request;
    }
}

}  // namespace
