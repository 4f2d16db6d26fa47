// The shared-directory file and its trimming.
#include "support/kosysq/shared_dir.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "support/kosysq/byte_buffer.h"
#include "support/kosysq/stdpath_util.h"
#include "tests/common/hostile_files.h"
#include "tests/common/other_user.h"
#include "tests/common/temporary_directory.h"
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

// A directory, a FIFO that no one writes and /dev/zero are unreadable: the
// open does not block the load, nothing is read for ever, and the result is
// the default without a message.
TEST(SharedDir, AFileThatIsNotRegularGivesTheDefaultWithoutBlocking) {
    testsupport::TemporaryDirectory dir;
    const auto files = testsupport::hostileFiles(dir, 16);
    ASSERT_FALSE(files.empty());
    const std::string bigEnough = dir.write("long share.dir", "/opt/" + std::string(100, 'l'));
    EXPECT_EQ(kosysq::getKOSharedDirFrom(bigEnough.c_str()), "/opt/" + std::string(100, 'l'))
        << "the library's reader has no bound of its own";
    int refused = 0;
    for (const auto& file : files) {
        if (file.reason.rfind("not a regular file", 0) != 0) continue;
        SCOPED_TRACE(file.what);
        ++refused;
        EXPECT_EQ(kosysq::getKOSharedDirFrom(file.path.c_str()), "/usr/local/pelvane/share");
        kosysqtest::OwnedStatus status;
        kosysq::ByteBuffer buffer;
        kosysq::readWholeFile(file.path.c_str(), buffer, status.get());
        EXPECT_EQ(status.code(), koapalerr_osFault);
        const int expectedErrno = file.what == "directory" ? EISDIR : ESPIPE;
        EXPECT_NE(status.text().find("\"code\":" + std::to_string(expectedErrno) + ","),
                  std::string::npos)
            << status.text();
        EXPECT_NE(status.text().find("\"fread_return\":0"), std::string::npos) << status.text();
    }
    EXPECT_EQ(refused, 3);
}

TEST(SharedDir, AFileTheLibraryMayNotReadGivesTheDefault) {
    const std::string unavailable = daemonfilestest::otherUserUnavailableReason();
    if (!unavailable.empty()) GTEST_SKIP() << unavailable;
    testsupport::TemporaryDirectory dir;
    const std::string path = testsupport::fileOnlyRootReads(dir, "/opt/secret\n");
    ASSERT_FALSE(path.empty());
    EXPECT_EQ(kosysq::getKOSharedDirFrom(path.c_str()), "/opt/secret");
    EXPECT_TRUE(daemonfilestest::asOtherUser(
        [&] { return kosysq::getKOSharedDirFrom(path.c_str()) == "/usr/local/pelvane/share"; }));
}

}  // namespace
