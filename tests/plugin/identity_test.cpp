// The plug-in's name, interface version and parameter schema.
#include <cjson/cJSON.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "marlet/kozeltr.h"

namespace {

// Checks the name, version and parameter schema, which a host can ask for without an instance. The
// schema tests pass AllocatorLog::reallocate as the host's allocator; it logs each requested size
// and can be told to fail. Its log and switch are static and shared, so the Schema fixture resets
// them before each test and frees the resulting buffer afterwards.
TEST(Identity, NameIsFifteenBytesWithItsZero) {
    char buffer[32];
    std::memset(buffer, 'x', sizeof buffer);
    EXPECT_EQ(kozeltr_getName(buffer), buffer);
    EXPECT_EQ(std::string(buffer), "IEEE 1588-2008");
    // The name has 14 characters, so its zero belongs at index 14; the fill byte still at index 15
    // shows that the write ended there.
    EXPECT_EQ(buffer[14], '\0');
    EXPECT_EQ(buffer[15], 'x');
}

TEST(Identity, InterfaceVersionIsTwo) { EXPECT_EQ(kozeltr_getAPIVersion(), 2); }

// Records what the host's allocator was asked for.
struct AllocatorLog {
    // Static because the allocator is handed over as a plain function, which has no object to keep
    // state in.
    static std::vector<size_t> sizes;
    static bool fail;
    // The size is logged even when the call is made to fail. A failure leaves the old block
    // allocated, as realloc does, and a null buffer makes realloc allocate a new one.
    static void* reallocate(void* buffer, size_t size) {
        sizes.push_back(size);
        return fail ? nullptr : std::realloc(buffer, size);
    }
};
std::vector<size_t> AllocatorLog::sizes;
bool AllocatorLog::fail = false;

// The schema the host has always received; the plug-in writes its text
// from the key table, and any change to that table that alters one byte
// here changes what every host validates against.
const char fixedSchema[] =
    "{\n"
    "   \"priority1\": {\n"
    "      \"dataType\": \"int\",\n"
    "      \"range\": [0, 248],\n"
    "      \"default\": 128,\n"
    "      \"hidden\": false\n"
    "   },\n"
    "   \"priority2\": {\n"
    "      \"dataType\": \"int\",\n"
    "      \"range\": [0, 248],\n"
    "      \"default\": 128,\n"
    "      \"hidden\": false\n"
    "   },\n"
    "   \"logAnnounceInterval\": {\n"
    "      \"dataType\": \"int\",\n"
    "      \"range\": [-1, 7],\n"
    "      \"default\": 1,\n"
    "      \"hidden\": false\n"
    "   },\n"
    "   \"logSyncInterval\": {\n"
    "      \"dataType\": \"int\",\n"
    "      \"range\": [-7, 7],\n"
    "      \"default\": 0,\n"
    "      \"hidden\": false\n"
    "   },\n"
    "   \"announceReceiptTimeout\": {\n"
    "      \"dataType\": \"int\",\n"
    "      \"range\": [2, 255],\n"
    "      \"default\": 6,\n"
    "      \"hidden\": false\n"
    "   },\n"
    "   \"bmcaMode\": {\n"
    "      \"dataType\": \"string\",\n"
    "      \"range\": [\"masterslave\", \"masteronly\", \"slaveonly\"],\n"
    "      \"default\": \"masterslave\",\n"
    "      \"hidden\": false\n"
    "   },\n"
    "   \"enableBridging\": {\n"
    "      \"dataType\": \"bool\",\n"
    "      \"range\": [true, false],\n"
    "      \"default\": false,\n"
    "      \"hidden\": false\n"
    "   },\n"
    "   \"ptpTimescale\": {\n"
    "      \"dataType\": \"bool\",\n"
    "      \"range\": [true, false],\n"
    "      \"default\": false,\n"
    "      \"hidden\": false\n"
    "   },\n"
    "   \"applyUtcOffset\": {\n"
    "      \"dataType\": \"bool\",\n"
    "      \"range\": [true, false],\n"
    "      \"default\": false,\n"
    "      \"hidden\": false\n"
    "   }\n"
    "}";

class Schema : public ::testing::Test {
protected:
    void SetUp() override {
        AllocatorLog::sizes.clear();
        AllocatorLog::fail = false;
    }
    // Each test must leave buffer null or pointing to heap memory; free ignores null.
    void TearDown() override { std::free(buffer); }
    koerr_Status status = KOERR_STATUS_INIT;
    char* buffer = nullptr;
};

TEST_F(Schema, IsTheExactTextWithNineKeysInOrder) {
    kozeltr_getParameterValidationData(AllocatorLog::reallocate, &buffer, &status);
    ASSERT_NE(buffer, nullptr);
    EXPECT_EQ(status.code, 0);
    EXPECT_EQ(AllocatorLog::sizes, std::vector<size_t>{1169});
    std::string text(buffer);
    EXPECT_EQ(text, fixedSchema);
    EXPECT_EQ(text.size(), 1168u);
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 55);
    EXPECT_EQ(text.back(), '}');
    EXPECT_EQ(text.substr(0, 40), "{\n   \"priority1\": {\n      \"dataType\": \"i");

    cJSON* root = cJSON_Parse(buffer);
    ASSERT_NE(root, nullptr);
    std::vector<std::string> keys;
    for (cJSON* member = root->child; member != nullptr; member = member->next) {
        keys.push_back(member->string);
        cJSON* first = member->child;
        ASSERT_NE(first, nullptr);
        EXPECT_STREQ(first->string, "dataType");
        EXPECT_STREQ(first->next->string, "range");
        EXPECT_STREQ(first->next->next->string, "default");
        EXPECT_STREQ(first->next->next->next->string, "hidden");
    }
    EXPECT_EQ(keys,
              (std::vector<std::string>{"priority1", "priority2", "logAnnounceInterval",
                                        "logSyncInterval", "announceReceiptTimeout", "bmcaMode",
                                        "enableBridging", "ptpTimescale", "applyUtcOffset"}));
    cJSON* bmca = cJSON_GetObjectItem(root, "bmcaMode");
    EXPECT_STREQ(cJSON_GetObjectItem(bmca, "default")->valuestring, "masterslave");
    cJSON* sync = cJSON_GetObjectItem(root, "logSyncInterval");
    EXPECT_EQ(cJSON_GetArrayItem(cJSON_GetObjectItem(sync, "range"), 0)->valueint, -7);
    cJSON_Delete(root);
}

TEST_F(Schema, ExistingBufferIsResizedWhateverItsSize) {
    // 4000 bytes would already hold the text, yet the same request for 1169 is expected. The
    // resized block may move, which is why the buffer's address is passed.
    buffer = static_cast<char*>(std::malloc(4000));
    kozeltr_getParameterValidationData(AllocatorLog::reallocate, &buffer, &status);
    EXPECT_EQ(AllocatorLog::sizes, std::vector<size_t>{1169});
    EXPECT_EQ(std::strlen(buffer), 1168u);
}

TEST_F(Schema, FailedAllocationLeavesNullAndMemoryFull) {
    AllocatorLog::fail = true;
    kozeltr_getParameterValidationData(AllocatorLog::reallocate, &buffer, &status);
    EXPECT_EQ(buffer, nullptr);
    EXPECT_EQ(status.code, koapalerr_memoryFull);
}

TEST_F(Schema, ErrorStatusSkipsTheCallAndAWarningDoesNot) {
    // A negative code is an error: the call must neither ask for memory nor touch the buffer.
    status.code = -52008;
    char sentinel = 's';
    buffer = &sentinel;
    kozeltr_getParameterValidationData(AllocatorLog::reallocate, &buffer, &status);
    EXPECT_EQ(buffer, &sentinel);
    EXPECT_TRUE(AllocatorLog::sizes.empty());
    // The sentinel lies on the stack, so its address must not reach realloc in the next call or
    // free in TearDown.
    buffer = nullptr;

    // A positive code is a warning: the text is delivered and the code stays 3 instead of being
    // reset to 0.
    status.code = 3;
    kozeltr_getParameterValidationData(AllocatorLog::reallocate, &buffer, &status);
    EXPECT_NE(buffer, nullptr);
    EXPECT_EQ(status.code, 3);
}

}  // namespace
