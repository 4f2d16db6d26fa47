// The shared-directory file and its trimming.
#include "support/kosysq/shared_dir.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "tests/support/kosysq/kosysq_test_support.h"

namespace {

using kosysqtest::TemporaryDirectory;

struct TrimCase {
    const char* name;
    std::string content;
    std::string expected;
};

// Names the case in test listings.
void PrintTo(const TrimCase& c, std::ostream* out) { *out << c.name; }

class SharedDirTrimming : public testing::TestWithParam<TrimCase> {};

TEST_P(SharedDirTrimming, GivesTheTrimmedText) {
    TemporaryDirectory dir;
    std::string path = dir.write("share.dir", GetParam().content);
    EXPECT_EQ(kosysq::getKOSharedDirFrom(path.c_str()), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SharedDirTrimming,
    testing::Values(TrimCase{"TrailingSlashAndLineFeed", "/opt/shared/\n", "/opt/shared"},
                    TrimCase{"OnlySlash", "/", ""}, TrimCase{"Empty", "", ""},
                    TrimCase{"SpacesAroundAndInside", " \t /opt/a b/ \t\r\n", "/opt/a b"},
                    TrimCase{"LeadingLineBreak", "\n\n/srv/pelvane", "/srv/pelvane"},
                    TrimCase{"InnerLineBreakStays", "/x\n/y\n", "/x\n/y"},
                    TrimCase{"TrailingNulsAndSlashes", std::string("/opt/x//\0\0/ \0", 13),
                             "/opt/x"},
                    TrimCase{"TextEndsAtAnInnerNul", std::string("/a\0/b", 5), "/a"}),
    [](const testing::TestParamInfo<TrimCase>& info) { return info.param.name; });

TEST(SharedDir, AnUnreadableFileGivesTheDefault) {
    TemporaryDirectory dir;
    EXPECT_EQ(kosysq::getKOSharedDirFrom(dir.file("absent").c_str()), "/usr/local/pelvane/share");
    EXPECT_STREQ(kosysq::sharedDirFile, "/etc/pelvane/share/share.dir");
}

}  // namespace
