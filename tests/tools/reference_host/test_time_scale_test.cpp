// The reference host's test time scale: only a number from 0.01 to 1 is
// taken, and never under a service manager.
#include "tools/reference_host/test_time_scale.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using refhost::testTimeScale;

// Feeds testTimeScale a table of raw texts, each with the service manager flag, and checks the
// scale and the message it returns. A rejected text must give 1.0 and a message with "ignored" in
// it, while an unset variable gives 1.0 and no message. The rows 0.01 and 0.009 sit on and just
// below the lower bound.
TEST(TestTimeScale, TakesOnlyAScaleInRangeAndSaysWhatItDid) {
    const struct {
        const char* value;
        bool underServiceManager;
        double scale;
        const char* said;  // a part of the message; empty for none
    } cases[] = {
        {nullptr, false, 1.0, ""},
        {nullptr, true, 1.0, ""},
        {"0.1", false, 0.1, "MARLET_TEST_TIME_SCALE=0.1: the host's restart waits are shortened"},
        {"1", false, 1.0, "MARLET_TEST_TIME_SCALE=1: "},
        {"0.01", false, 0.01, "=0.01: "},
        {"0.1", true, 1.0, "ignored: the host runs under a service manager"},
        {"0.009", false, 1.0, "ignored: \"0.009\" is not a scale from 0.01 to 1"},
        {"2", false, 1.0, "ignored: \"2\" is not"},
        {"0", false, 1.0, "ignored"},
        {"-0.5", false, 1.0, "ignored"},
        {"nan", false, 1.0, "ignored"},
        {"0.1s", false, 1.0, "ignored"},
        {"", false, 1.0, "ignored"},
    };
    for (const auto& c : cases) {
        // A std::string must not be built from a null pointer, so the unset case gets a word of
        // its own.
        SCOPED_TRACE(std::string(c.value == nullptr ? "unset" : c.value) +
                     (c.underServiceManager ? " under a service manager" : ""));
        const refhost::TestTimeScale result = testTimeScale(c.value, c.underServiceManager);
        EXPECT_DOUBLE_EQ(result.scale, c.scale);
        // Searching for an empty text succeeds in any message, so silence needs its own check for
        // equality.
        if (*c.said == '\0') {
            EXPECT_EQ(result.message, "");
        } else {
            EXPECT_NE(result.message.find(c.said), std::string::npos) << result.message;
        }
    }
}

}  // namespace
