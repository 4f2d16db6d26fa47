// The checked whole-file read: what it refuses, with which reason, without
// blocking on a FIFO or reading /dev/zero for ever.
#include "support/read_file/read_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstring>
#include <string>

#include "tests/common/hostile_files.h"
#include "tests/common/other_user.h"
#include "tests/common/temporary_directory.h"

namespace {

using fileio::readRegularFile;
using testsupport::TemporaryDirectory;

// Checks that readRegularFile either delivers a regular file's exact bytes or refuses it with a
// reason. Each test prepares files in a temporary directory and passes a byte bound, the text to
// fill and the reason. Accepted files are compared byte for byte, refused ones by their reason
// text.
constexpr size_t smallLimit = 4096;

TEST(ReadRegularFile, ReadsARegularFileWholeUpToTheBound) {
    TemporaryDirectory dir;
    // Four bytes including a NUL and a line feed, plus 4092 fillers, make exactly 4096: the bound
    // itself is still allowed, and a NUL does not end the text.
    const std::string bytes = std::string("a\0b\n", 4) + std::string(smallLimit - 4, 'x');
    const std::string path = dir.write("exact", bytes);
    std::string text;
    std::string reason;
    ASSERT_TRUE(readRegularFile(path, smallLimit, text, reason)) << reason;
    EXPECT_EQ(text, bytes);
    // The text still holds the 4096 bytes of the first read, so this also shows that an empty file
    // replaces old content.
    ASSERT_TRUE(readRegularFile(dir.write("empty", ""), smallLimit, text, reason)) << reason;
    EXPECT_EQ(text, "");
}

TEST(ReadRegularFile, RefusesWhatIsNotARegularFileOfAtMostTheBound) {
    TemporaryDirectory dir;
    auto cases = testsupport::hostileFiles(dir, smallLimit);
    ASSERT_FALSE(cases.empty());
    // A missing file is reported with the system's own message for ENOENT, so it joins the table
    // with that reason.
    cases.push_back({"missing", dir.file("missing"), std::strerror(ENOENT)});
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::string text = "kept";
        std::string reason;
        EXPECT_FALSE(readRegularFile(c.path, smallLimit, text, reason));
        EXPECT_EQ(reason, c.reason);
        EXPECT_EQ(text, "kept") << "a refused file leaves the text alone";
    }
}

TEST(ReadRegularFile, TheConfigurationBoundIsOneMebibyte) {
    TemporaryDirectory dir;
    const std::string exact =
        dir.write("exact", std::string(fileio::maximumConfigurationBytes, 'x'));
    // One byte above the bound is enough for a refusal; together with the exact file this pins the
    // limit from both sides.
    const std::string over =
        dir.write("over", std::string(fileio::maximumConfigurationBytes + 1, 'x'));
    std::string text;
    std::string reason;
    EXPECT_TRUE(readRegularFile(exact, fileio::maximumConfigurationBytes, text, reason)) << reason;
    EXPECT_EQ(text.size(), 1048576u);
    EXPECT_FALSE(readRegularFile(over, fileio::maximumConfigurationBytes, text, reason));
    EXPECT_EQ(reason, "larger than 1048576 bytes");
}

TEST(ReadRegularFile, AFileTheReaderMayNotReadIsAnErrorNotAnEmptyText) {
    const std::string unavailable = daemonfilestest::otherUserUnavailableReason();
    if (!unavailable.empty()) GTEST_SKIP() << unavailable;
    TemporaryDirectory dir;
    const std::string path = testsupport::fileOnlyRootReads(dir, "secret = 1\n");
    ASSERT_FALSE(path.empty());
    // The lambda hands back a single bool, so the refusal, its reason and the untouched text are
    // combined into one result.
    EXPECT_TRUE(daemonfilestest::asOtherUser([&] {
        std::string text;
        std::string reason;
        return !readRegularFile(path, smallLimit, text, reason) &&
               reason == std::strerror(EACCES) && text.empty();
    }));
    // The same file is read by its owner: the refusal above was its mode.
    std::string text;
    std::string reason;
    EXPECT_TRUE(readRegularFile(path, smallLimit, text, reason)) << reason;
    EXPECT_EQ(text, "secret = 1\n");
}

}  // namespace
