// The daemon's command line built from an instance's JSON configuration.
#include "plugin/subproc_argv.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <ostream>
#include <string>
#include <vector>

#include "marlet/test_hooks.h"
#include "support/kosysq/product_paths.h"
#include "tests/support/kosysq/kosysq_test_support.h"

namespace {

using Strings = std::vector<std::string>;
using kosysqtest::FailingAllocation;
using kosysqtest::OwnedStatus;
using plugin::appendArgvPair;

// Runs the command line builder on JSON configurations and compares its vector with one that
// expectedVector puts together separately. The build helper makes one call, copies the strings out
// and frees the vector, so the parameterized cases compare plain values. The remaining tests call
// the builder or appendArgvPair directly, to check a status that is already set, null addresses,
// failing allocations and who owns the vector afterwards.
const char daemonPath[] = "/opt/tr/ptpd_wrapper";
const int32_t instanceNumber = 7;

// Stands in for the host's instance slot; its address is the instance ID.
void* instanceSlot = nullptr;
// The ID is the address of the slot, not its content, so it is never null although the slot is.
void* instanceId() { return &instanceSlot; }

// Lower-case digits without a 0x prefix: address 0x7f10 becomes "7f10". A 64-bit value needs 16
// digits and the terminator, so 32 bytes are enough.
std::string hex(void* id) {
    char text[32];
    std::snprintf(text, sizeof text, "%lx", reinterpret_cast<unsigned long>(id));
    return text;
}

std::string statusFileFor(const std::string& interface) {
    return "/var/run/ptp-" + interface + "_" + hex(instanceId()) + ".status";
}

std::string defaultConfigFile() { return timeReferencesDir() + "/ptp.conf"; }

// Path, instID, rpcServerInst, the given pairs, then the defaults of every
// key the pairs do not name.
Strings expectedVector(const Strings& pairs, const std::string& statusInterface = "eth0") {
    // Five fixed entries come first. With no pairs given, the 14 defaults below add 28 more, which
    // makes the 33 that other tests expect.
    Strings vector = {daemonPath, "instID", hex(instanceId()), "rpcServerInst",
                      std::to_string(instanceNumber)};
    vector.insert(vector.end(), pairs.begin(), pairs.end());
    // The order counts, because the tests compare whole vectors. The key configDumpFile has no
    // default and so appears only when it is given.
    const std::pair<std::string, std::string> defaults[] = {
        {"interface", "eth0"},
        {"priority1", "128"},
        {"priority2", "128"},
        {"bmcaMode", "masterslave"},
        {"hwTimestamping", "0"},
        {"statusFile", statusFileFor(statusInterface)},
        {"configFile", defaultConfigFile()},
        {"logSyncInterval", "0"},
        {"logAnnounceInterval", "1"},
        {"announceReceiptTimeout", "6"},
        {"enableBridging", "0"},
        {"localClockId", "FF:FF:FF:FF:FF:FF:FF:FF"},
        {"ptpTimescale", "0"},
        {"applyUtcOffset", "0"},
    };
    for (const auto& [key, value] : defaults) {
        bool given = false;
        // Steps over the names only, so a value that happens to equal a key does not suppress that
        // key's default. The pairs must therefore have an even length.
        for (size_t i = 0; i < pairs.size(); i += 2) given = given || pairs[i] == key;
        if (!given) {
            vector.push_back(key);
            vector.push_back(value);
        }
    }
    return vector;
}

// A null vector and one holding just its terminator both give an empty list; BuildResult has
// hasVector to tell them apart.
Strings collect(char** argv) {
    Strings strings;
    for (char** entry = argv; entry != nullptr && *entry != nullptr; ++entry)
        strings.push_back(*entry);
    return strings;
}

// The strings go first, since they are reached through the array; the array itself is a separate
// allocation that the caller frees.
void release(char** argv) {
    kotrtest_freeArgv(argv);
    std::free(argv);
}

struct BuildResult {
    int32_t result;
    int32_t statusCode;
    bool hasVector;
    Strings strings;
};

// The initial code is in the status before the call, to show how the builder treats an earlier
// warning or error. The strings are copied before the vector is released, so the result owns all
// it holds.
BuildResult build(const char* configuration, int32_t initialCode = 0) {
    OwnedStatus status(initialCode);
    char** argv = nullptr;
    BuildResult built;
    built.result = kotrtest_createSubprocArgv(&argv, instanceId(), instanceNumber, configuration,
                                              daemonPath, status.get());
    built.statusCode = status.code();
    built.hasVector = argv != nullptr;
    built.strings = collect(argv);
    release(argv);
    return built;
}

struct ArgvCase {
    const char* name;
    const char* configuration;
    Strings expected;  // empty: the call fails with -52005 and leaves no vector
};

// Names the case in test listings.
void PrintTo(const ArgvCase& c, std::ostream* out) { *out << c.name; }

class CommandLine : public testing::TestWithParam<ArgvCase> {};

TEST_P(CommandLine, BuildsTheExpectedVector) {
    const ArgvCase& c = GetParam();
    BuildResult built = build(c.configuration);
    if (c.expected.empty()) {
        EXPECT_EQ(built.result, koapalerr_invalidParameter);
        EXPECT_EQ(built.statusCode, koapalerr_invalidParameter);
        EXPECT_FALSE(built.hasVector);
        return;
    }
    EXPECT_EQ(built.statusCode, 0);
    // The result counts the entries without the terminating null.
    EXPECT_EQ(built.result, static_cast<int32_t>(c.expected.size()));
    EXPECT_EQ(built.strings, c.expected);
}

const std::string fortyBytes = "abcdefghijklmnopqrstuvwxyz0123456789ABCD";
// Lives at namespace scope because ArgvCase stores only a pointer to the text, which must still be
// valid when the tests run.
const std::string fortyByteConfig = "{\"interface\":\"" + fortyBytes + "\"}";

const Strings rejected = {};

// Configurations that name no member all give the 33 default entries. Parsing stops after the
// first JSON value, so text behind it is ignored.
INSTANTIATE_TEST_SUITE_P(
    Defaults, CommandLine,
    testing::Values(ArgvCase{"Null", nullptr, expectedVector({})},
                    ArgvCase{"EmptyText", "", expectedVector({})},
                    ArgvCase{"EmptyObject", "{}", expectedVector({})},
                    ArgvCase{"EmptyArray", "[]", expectedVector({})},
                    ArgvCase{"BareNumber", "42", expectedVector({})},
                    ArgvCase{"TextAfterTheValue", "{} trailing", expectedVector({})}),
    [](const testing::TestParamInfo<ArgvCase>& info) { return info.param.name; });

// Given pairs keep document order, and a repeated key is appended each time: two interfaces give 5
// + 4 + 13 * 2 = 35 entries. Numbers are cut towards zero, so 127.9 gives 127, and are clamped to
// the 32-bit range. The 40-byte interface is passed on whole, but the status file name takes only
// its first 31 bytes, ending in "01234". An empty interface still replaces the default argument,
// while the status file falls back to eth0.
INSTANTIATE_TEST_SUITE_P(
    Members, CommandLine,
    testing::Values(
        ArgvCase{"DocumentOrderThenDefaults", R"({"priority1":100,"interface":"enp3s0"})",
                 expectedVector({"priority1", "100", "interface", "enp3s0"}, "enp3s0")},
        ArgvCase{"InterfaceAfterStatusFileStillNamesIt",
                 R"({"priority2":3,"bmcaMode":"slaveonly","interface":"eth9"})",
                 expectedVector({"priority2", "3", "bmcaMode", "slaveonly", "interface", "eth9"},
                                "eth9")},
        ArgvCase{"RepeatedKeyAppendsEachTimeAndTheLastNamesTheFile",
                 R"({"interface":"eth1","interface":"eth2"})",
                 expectedVector({"interface", "eth1", "interface", "eth2"}, "eth2")},
        ArgvCase{"FractionDropped", R"({"priority1":127.9})", expectedVector({"priority1", "127"})},
        ArgvCase{"Negative", R"({"logSyncInterval":-3})",
                 expectedVector({"logSyncInterval", "-3"})},
        ArgvCase{"ClampedHigh", R"({"announceReceiptTimeout":1e12})",
                 expectedVector({"announceReceiptTimeout", "2147483647"})},
        ArgvCase{"ClampedLow", R"({"hwTimestamping":-1e12})",
                 expectedVector({"hwTimestamping", "-2147483648"})},
        ArgvCase{
            "Booleans", R"({"enableBridging":true,"ptpTimescale":false,"applyUtcOffset":true})",
            expectedVector({"enableBridging", "1", "ptpTimescale", "0", "applyUtcOffset", "1"})},
        ArgvCase{"LongInterfaceCutInTheFileNameOnly", fortyByteConfig.c_str(),
                 expectedVector({"interface", fortyBytes}, fortyBytes.substr(0, 31))},
        ArgvCase{"EmptyInterface", R"({"interface":""})", expectedVector({"interface", ""})},
        ArgvCase{"ConfigDumpFileOnlyWhenGiven", R"({"configDumpFile":"/tmp/dump"})",
                 expectedVector({"configDumpFile", "/tmp/dump"})},
        ArgvCase{"GivenFilesSuppressTheirDefaults",
                 R"({"statusFile":"/tmp/s","configFile":"/tmp/c.conf","localClockId":"01"})",
                 expectedVector({"statusFile", "/tmp/s", "configFile", "/tmp/c.conf",
                                 "localClockId", "01"})}),
    [](const testing::TestParamInfo<ArgvCase>& info) { return info.param.name; });

// Keys must match in case and values in JSON type, and one bad member rejects the whole
// configuration even after valid ones. An empty array passes as having no members, but "[1]" does
// not. In the last case the slash is at index 36, past the 31 bytes used for the file name, so the
// check has to cover the full interface.
INSTANTIATE_TEST_SUITE_P(
    Rejected, CommandLine,
    testing::Values(
        ArgvCase{"KeyInOtherCase", R"({"Priority1":100})", rejected},
        ArgvCase{"UnknownKey", R"({"priority3":1})", rejected},
        ArgvCase{"UnknownAfterValidMembers", R"({"priority1":1,"bogus":1})", rejected},
        ArgvCase{"StringForNumber", R"({"priority1":"100"})", rejected},
        ArgvCase{"NumberForBoolean", R"({"enableBridging":1})", rejected},
        ArgvCase{"BooleanForNumber", R"({"hwTimestamping":true})", rejected},
        ArgvCase{"NullValue", R"({"interface":null})", rejected},
        ArgvCase{"ArrayValue", R"({"bmcaMode":["masteronly"]})", rejected},
        ArgvCase{"ObjectValue", R"({"localClockId":{}})", rejected},
        ArgvCase{"ArrayRootWithMembers", "[1]", rejected},
        ArgvCase{"InvalidJson", R"({"priority1":)", rejected},
        ArgvCase{"NotJson", "priority1=100", rejected},
        // The interface names the status file the daemon writes.
        ArgvCase{"InterfaceWithParentSteps", R"({"interface":"../../etc/x"})", rejected},
        ArgvCase{"InterfaceWithSlash", R"({"interface":"eth0/1"})", rejected},
        ArgvCase{"SlashBeyondTheFileNameCut",
                 R"({"interface":"abcdefghijklmnopqrstuvwxyz0123456789/x"})", rejected}),
    [](const testing::TestParamInfo<ArgvCase>& info) { return info.param.name; });

// A positive code is a warning: the vector is built in full, 5 + 14 * 2 = 33 entries, and the code
// stays 9.
TEST(CommandLineStatus, AWarningDoesNotStopTheBuilder) {
    BuildResult built = build("{}", 9);
    EXPECT_EQ(built.result, 33);
    EXPECT_EQ(built.statusCode, 9);
    EXPECT_EQ(built.strings, expectedVector({}));
}

TEST(CommandLineStatus, AnErrorStopsItBeforeAnything) {
    OwnedStatus status(koapalerr_osFault);
    // A non-null starting value, so the test can tell that the builder did not write to argv at
    // all, not even to clear it.
    char* untouched[] = {nullptr};
    char** argv = untouched;
    EXPECT_EQ(kotrtest_createSubprocArgv(&argv, instanceId(), 0, "{}", daemonPath, status.get()),
              koapalerr_osFault);
    EXPECT_EQ(argv, untouched);
    EXPECT_EQ(status.code(), koapalerr_osFault);
    EXPECT_EQ(status.record.json, nullptr);
}

TEST(CommandLineStatus, ANullVectorAddressIsRejected) {
    OwnedStatus status;
    EXPECT_EQ(kotrtest_createSubprocArgv(nullptr, instanceId(), 0, "{}", daemonPath, status.get()),
              koapalerr_invalidParameter);
    EXPECT_EQ(status.code(), koapalerr_invalidParameter);
}

// The expected vectors take the directory from timeReferencesDir, as a shared source, so a wrong
// directory could pass there. This pins the end of the path in either spelling and rules out a
// doubled slash.
TEST(CommandLineDefaults, TheConfigurationFileLivesWithTheDaemon) {
    std::string file = defaultConfigFile();
    bool standard = file.find("/timereferences/ptp.conf") != std::string::npos;
    bool shared = file.find("/TimeReferences/ptp.conf") != std::string::npos;
    EXPECT_TRUE(standard || shared) << file;
    EXPECT_EQ(file.find("//"), std::string::npos) << file;
}

// Every allocation of the builder fails in turn: each failure reports
// -52000 and leaves either no vector or, when only the path could not be
// copied, a valid vector the caller frees.
TEST(CommandLineMemory, EveryFailedAllocationLeavesAValidOwnedState) {
    const char configuration[] = R"({"priority1":100,"interface":"enp3s0"})";
    // Has no upper bound: it ends with the first run that makes too few allocations to reach the
    // failing one.
    for (int request = 0;; ++request) {
        OwnedStatus status;
        char** argv = nullptr;
        int32_t result;
        bool failed;
        {
            FailingAllocation failOne(request);
            result = kotrtest_createSubprocArgv(&argv, instanceId(), instanceNumber, configuration,
                                                daemonPath, status.get());
            // Requests are numbered from 0. With request 5, six counted allocations mean that the
            // failing one was reached; five mean that the run completed undisturbed.
            failed = request < FailingAllocation::requests();
        }
        if (!failed) {
            EXPECT_EQ(result, 33);
            EXPECT_EQ(collect(argv),
                      expectedVector({"priority1", "100", "interface", "enp3s0"}, "enp3s0"));
            release(argv);
            // If the failure hook saw no allocations, the loop would end at request 0 with nothing
            // tested; this lower limit catches that.
            EXPECT_GT(request, 30);
            break;
        }
        EXPECT_EQ(result, koapalerr_memoryFull) << request;
        EXPECT_EQ(status.code(), koapalerr_memoryFull) << request;
        // Request 1 is the copy of the path. The vector exists by then and holds only its
        // terminator, while a failure at any other request must leave argv null.
        if (request == 1) {
            ASSERT_NE(argv, nullptr);
            EXPECT_EQ(argv[0], nullptr);
        } else {
            EXPECT_EQ(argv, nullptr) << request;
        }
        release(argv);
    }
}

TEST(AppendArgvPair, AppendsCopiesAndKeepsTheVectorTerminated) {
    // An empty vector is one null pointer. It has to come from the heap, because appending may
    // move it and release frees it.
    char** argv = static_cast<char**>(std::calloc(1, sizeof(char*)));
    ASSERT_NE(argv, nullptr);
    std::string name = "priority1";
    // The count passed in includes the terminator: 1 for the empty vector, 3 after one pair. The
    // return value is the number of entries added, and an empty value still takes up an entry.
    EXPECT_EQ(appendArgvPair(&argv, 1, name.c_str(), "100"), 2);
    name[0] = 'X';  // the vector holds copies
    EXPECT_EQ(appendArgvPair(&argv, 3, "interface", ""), 2);
    EXPECT_EQ(collect(argv), (Strings{"priority1", "100", "interface", ""}));
    EXPECT_EQ(argv[4], nullptr);
    release(argv);
}

TEST(AppendArgvPair, AFailedAllocationLeavesTheVectorAsItWas) {
    // Fails each of the first three allocations of an append in turn. The first pair is added
    // before the failure is armed, so its allocations are not counted.
    for (int request = 0; request < 3; ++request) {
        char** argv = static_cast<char**>(std::calloc(1, sizeof(char*)));
        ASSERT_NE(argv, nullptr);
        ASSERT_EQ(appendArgvPair(&argv, 1, "first", "1"), 2);
        {
            FailingAllocation failOne(request);
            EXPECT_EQ(appendArgvPair(&argv, 3, "second", "2"), koapalerr_memoryFull) << request;
        }
        // Checks through argv as the failed call left it: the old pair must still be there and
        // terminated, with no half of the new pair, and the vector must still be the caller's to
        // free.
        EXPECT_EQ(collect(argv), (Strings{"first", "1"})) << request;
        release(argv);
    }
}

TEST(AppendArgvPair, ANullVectorAddressIsRejected) {
    EXPECT_EQ(appendArgvPair(nullptr, 1, "a", "b"), koapalerr_invalidParameter);
}

}  // namespace
