// Every allocation of the daemon's command-line builder failing in turn,
// those of the JSON parser included: the call reports -52000 (or -52005 when
// the parser gave up), leaves no vector or only the one the caller frees,
// and leaves no block behind.
#include <cjson/cJSON.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "marlet/koerr_codes.h"
#include "marlet/koerr_status.h"
#include "plugin/subproc_argv.h"
#include "tests/fault/every_failure.h"

namespace {

using faultinject::ArmedCalls;
using faultinject::forEveryFailure;
using plugin::appendArgvPair;
using plugin::createSubprocArgv;
using plugin::freeArgvStrings;

// The parser's allocations go through the wrapped malloc as well; this
// notes whether the failing call was one of them.
thread_local bool parserCallFailed = false;

void* parserAllocate(size_t size) {
    bool before = faultinject::failureInjected();
    void* block = std::malloc(size);
    if (!before && faultinject::failureInjected()) parserCallFailed = true;
    return block;
}

void parserRelease(void* block) { std::free(block); }

class SubprocArgvFaults : public ::testing::Test {
protected:
    void SetUp() override {
        cJSON_Hooks hooks = {parserAllocate, parserRelease};
        cJSON_InitHooks(&hooks);
    }
    void TearDown() override { cJSON_InitHooks(nullptr); }
};

void freeVector(char** argv) {
    if (argv == nullptr) return;
    freeArgvStrings(argv);
    std::free(argv);
}

int countStrings(char** argv) {
    int count = 0;
    while (argv[count] != nullptr) ++count;
    return count;
}

struct Configuration {
    const char* name;
    const char* text;
    int32_t cleanResult;  // strings, or the code of a run without failure
};

const Configuration configurations[] = {
    {"absent", nullptr, 33},
    {"empty object", "{}", 33},
    {"every key",
     "{\"interface\":\"eth1\",\"priority1\":100,\"priority2\":127.9,\"bmcaMode\":\"slaveonly\","
     "\"hwTimestamping\":1,\"statusFile\":\"/tmp/s\",\"configFile\":\"/tmp/c\","
     "\"logSyncInterval\":-3,\"logAnnounceInterval\":1e12,\"announceReceiptTimeout\":3,"
     "\"configDumpFile\":\"/tmp/d\",\"enableBridging\":true,\"localClockId\":\"00:11\","
     "\"ptpTimescale\":false,\"applyUtcOffset\":true}",
     35},
    {"repeated key", "{\"interface\":\"a\",\"interface\":\"b\",\"priority1\":1}", 35},
    // Pairs are appended before the member that is refused.
    {"bad type last", "{\"interface\":\"eth2\",\"priority1\":5,\"enableBridging\":1}",
     koapalerr_invalidParameter},
};

TEST_F(SubprocArgvFaults, EveryFailureReportsMemoryAndLeavesNothing) {
    int slot = 0;
    for (const Configuration& configuration : configurations) {
        SCOPED_TRACE(configuration.name);
        unsigned long total = forEveryFailure([&](unsigned long failAt) -> unsigned long {
            koerr_Status status = KOERR_STATUS_INIT;
            char** argv = reinterpret_cast<char**>(0x1);
            int32_t result = 0;
            unsigned long counted = 0;
            parserCallFailed = false;
            {
                ArmedCalls armed(failAt);
                result = createSubprocArgv(&argv, &slot, 4, configuration.text,
                                           "/opt/x/ptpd_wrapper", &status);
                counted = armed.stop();
            }
            bool failed = faultinject::failureInjected();
            SCOPED_TRACE("failed " + faultinject::failedFunction() +
                         (parserCallFailed ? " in the parser" : ""));
            int32_t expected = configuration.cleanResult;
            if (failed) {
                expected = parserCallFailed ? koapalerr_invalidParameter : koapalerr_memoryFull;
            }
            EXPECT_EQ(result, expected);
            if (result >= 0) {
                EXPECT_EQ(status.code, 0);
                EXPECT_NE(argv, nullptr);
                if (argv != nullptr) {
                    EXPECT_EQ(countStrings(argv), result);
                    EXPECT_STREQ(argv[0], "/opt/x/ptpd_wrapper");
                }
            } else {
                EXPECT_EQ(status.code, result);
                // The builder reports codes only, no details.
                EXPECT_EQ(status.json, nullptr);
                // Either no vector, or the one whose path could not be
                // copied, which the caller frees.
                if (argv != nullptr) {
                    EXPECT_EQ(argv[0], nullptr);
                    EXPECT_EQ(argv[1], nullptr);
                }
            }
            freeVector(argv);
            EXPECT_EQ(faultinject::liveBlocks(), 0u);
            return counted;
        });
        EXPECT_GE(total, 5u) << "vector, path, and at least one pair";
    }
}

// Builds a vector of the given pairs while tracking its blocks.
char** vectorOf(int pairs, int32_t* entries) {
    char** argv = static_cast<char**>(std::malloc(2 * sizeof(char*)));
    argv[0] = strdup("/opt/x/ptpd_wrapper");
    argv[1] = nullptr;
    *entries = 2;
    for (int i = 0; i < pairs; ++i) {
        std::string name = "name" + std::to_string(i);
        *entries += appendArgvPair(&argv, *entries, name.c_str(), "value");
    }
    return argv;
}

TEST_F(SubprocArgvFaults, AFailedAppendLeavesAValidOwnedVector) {
    unsigned long total = forEveryFailure([&](unsigned long failAt) -> unsigned long {
        int32_t entries = 0;
        char** argv = nullptr;
        {
            ArmedCalls tracked(0);  // counts nothing, remembers the blocks
            argv = vectorOf(3, &entries);
        }
        int32_t result = 0;
        unsigned long counted = 0;
        {
            ArmedCalls armed(failAt);
            result = appendArgvPair(&argv, entries, "interface", "eth0");
            counted = armed.stop();
        }
        bool failed = faultinject::failureInjected();
        EXPECT_EQ(result, failed ? koapalerr_memoryFull : 2);
        int strings = countStrings(argv);
        EXPECT_EQ(strings, entries - 1 + (failed ? 0 : 2));
        for (int i = 1; i + 1 < entries; i += 2) {
            EXPECT_EQ(std::string(argv[i]), "name" + std::to_string(i / 2));
            EXPECT_STREQ(argv[i + 1], "value");
        }
        // Freeing every string and the array accounts for every block: each
        // entry is owned exactly once.
        freeVector(argv);
        EXPECT_EQ(faultinject::liveBlocks(), 0u);
        return counted;
    });
    EXPECT_EQ(total, 3u) << "the array, the name and the value";
}

}  // namespace
