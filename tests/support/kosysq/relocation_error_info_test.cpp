// Carrying a status into a platform error-info record and back.
#include "support/kosysq/relocation_error_info.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "marlet/koerr_details.h"
#include "support/koapal/koapal_errorinfo.h"
#include "tests/support/kosysq/kosysq_test_support.h"

namespace {

using kosysq::applyErrorInfo;
using kosysq::recordStatusInErrorInfo;
using kosysqtest::OwnedStatus;

struct CarryCase {
    const char* name;
    std::string details;  // "" for a status without details
    const char* component;
    std::string file;
    int64_t line;
};

// Names the case in test listings.
void PrintTo(const CarryCase& c, std::ostream* out) { *out << c.name; }

class CarryIntoErrorInfo : public testing::TestWithParam<CarryCase> {};

TEST_P(CarryIntoErrorInfo, ReadsComponentFileAndLine) {
    const CarryCase& c = GetParam();
    OwnedStatus status(koapalerr_resourceNotFound);
    if (!c.details.empty()) {
        ASSERT_NE(koerr_setJson(status.get(), c.details.c_str()), nullptr);
    }
    tErrorInfo info;
    koapal_initErrorInfo(&info);
    recordStatusInErrorInfo(status.record, &info);
    EXPECT_EQ(info.code, koapalerr_resourceNotFound);
    EXPECT_STREQ(info.component, c.component);
    EXPECT_EQ(std::string(info.file), c.file);
    EXPECT_EQ(info.line, c.line);
}

const std::string hundredAndTen = std::string(110, 'p');

INSTANTIATE_TEST_SUITE_P(
    Cases, CarryIntoErrorInfo,
    testing::Values(
        CarryCase{"NoDetails", "", "", "", 0}, CarryCase{"NoMembers", "{}", "", "", 0},
        CarryCase{"Plain", R"({"file":"a/b.cpp","line":77,"component":"marlet"})", "marlet",
                  "a/b.cpp", 77},
        // The component is cut to 9 raw characters before unescaping.
        CarryCase{"LongComponent", R"({"component":"marletcomponent"})", "marletcom", "", 0},
        CarryCase{"EscapedComponent", R"({"component":"a\u0041bcdefgh"})", "aAbc", "", 0},
        // A long file keeps its last 100 raw characters.
        CarryCase{"LongFile", "{\"file\":\"" + hundredAndTen + "\"}", "", std::string(100, 'p'), 0},
        // A cut in the middle of an escaped backslash moves past it.
        CarryCase{"CutAfterBackslash",
                  "{\"file\":\"" + std::string(9, 'x') + "\\\\" + std::string(99, 'y') + "\"}", "",
                  std::string(99, 'y'), 0},
        CarryCase{"CutBeforeBackslash",
                  "{\"file\":\"" + std::string(10, 'x') + "\\\\" + std::string(98, 'y') + "\"}", "",
                  std::string(98, 'y'), 0},
        CarryCase{"LineNotANumber", R"({"line":"12"})", "", "", 0}),
    [](const testing::TestParamInfo<CarryCase>& info) { return info.param.name; });

TEST(ApplyErrorInfo, ReplacedCodeGetsTheRecordsOrigin) {
    OwnedStatus status;
    tErrorInfo info;
    koapal_initErrorInfo(&info);
    ASSERT_TRUE(koapal_recordError(&info, koapalerr_memoryFull, "marlet", "x/alloc.cpp", 342));
    applyErrorInfo(info, status.get());
    EXPECT_EQ(status.code(), koapalerr_memoryFull);
    EXPECT_EQ(status.text(), R"({"file":"x/alloc.cpp","line":342,"component":"marlet"})");
}

TEST(ApplyErrorInfo, AnEarlierErrorAndItsDetailsStay) {
    OwnedStatus status;
    static const koerr_Origin origin = {"first.cpp", 5, "marlet", "koapalerr_osFault"};
    ASSERT_TRUE(koerr_setError(status.get(), koapalerr_osFault, &origin, nullptr));
    std::string before = status.text();
    tErrorInfo info;
    koapal_initErrorInfo(&info);
    koapal_recordError(&info, koapalerr_memoryFull, "marlet", "x/alloc.cpp", 342);
    applyErrorInfo(info, status.get());
    EXPECT_EQ(status.code(), koapalerr_osFault);
    EXPECT_EQ(status.text(), before);
}

TEST(ApplyErrorInfo, AnEmptyRecordChangesNothing) {
    OwnedStatus status(4);
    tErrorInfo info;
    koapal_initErrorInfo(&info);
    applyErrorInfo(info, status.get());
    EXPECT_EQ(status.code(), 4);
    EXPECT_EQ(status.record.json, nullptr);
}

TEST(ApplyErrorInfo, ARoundTripKeepsTheStatusAsItWas) {
    OwnedStatus status;
    static const koerr_Origin origin = {"some/source.cpp", 65, "marlet", "koapalerr_osFault"};
    ASSERT_TRUE(koerr_setError(status.get(), koapalerr_osFault, &origin, nullptr));
    std::string before = status.text();
    tErrorInfo info;
    koapal_initErrorInfo(&info);
    recordStatusInErrorInfo(status.record, &info);
    EXPECT_STREQ(info.file, "some/source.cpp");
    EXPECT_EQ(info.line, 65);
    applyErrorInfo(info, status.get());
    EXPECT_EQ(status.text(), before);
}

}  // namespace
