// A process that defines no kozel_* function: each method answers -52006
// naming the function it lacks, instead of crashing.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "rpc/trsubproc_server_handler.h"

namespace {

TEST(MissingHostFunction, EachMethodAnswersResourceNotFoundNamingIt) {
    char slot = 0;
    rpc::trsubprocServerHandler handler(&slot);
    std::string text;
    const struct {
        const char* function;
        std::function<void()> call;
    } cases[] = {
        {"kozel_adjustTime", [&] { handler.adjustTime(1, 2); }},
        {"kozel_setTRQuality", [&] { handler.setTRQuality(9, 0x21, 0x21, 0, "r"); }},
        {"kozel_updateMetaData", [&] { handler.updateMetaData("{}"); }},
        {"kozel_getSelectedTRMetaData", [&] { handler.getSelectedTRMetaData(text); }},
        {"kozel_getTRSelectionData", [&] { handler.isTrSelectedByZel(); }},
    };
    for (const auto& c : cases) {
        try {
            c.call();
            ADD_FAILURE() << c.function << " did not fail";
        } catch (const trsubproc::thrift_koerr& error) {
            EXPECT_EQ(error.code, -52006) << c.function;
            EXPECT_NE(error.json.find("\"error_constant\":\"koapalerr_resourceNotFound\""),
                      std::string::npos)
                << error.json;
            EXPECT_NE(error.json.find(std::string("\"symbol\":\"") + c.function + "\""),
                      std::string::npos)
                << error.json;
        }
    }
}

}  // namespace
