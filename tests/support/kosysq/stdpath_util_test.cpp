// Whole-file reading and the details of its failures.
#include "support/kosysq/stdpath_util.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include "support/kosysq/byte_buffer.h"
#include "tests/support/kosysq/kosysq_test_support.h"

namespace {

using kosysq::ByteBuffer;
using kosysq::readWholeFile;
using kosysqtest::FailingAllocation;
using kosysqtest::OwnedStatus;
using kosysqtest::TemporaryDirectory;

std::string content(const ByteBuffer& buffer) { return std::string(buffer.data(), buffer.size()); }

TEST(ReadWholeFile, ReadsTheBytesAndAppendsANul) {
    TemporaryDirectory dir;
    std::string bytes("line one\n\0binary\xff", 17);
    std::string path = dir.write("data", bytes);
    OwnedStatus status;
    ByteBuffer buffer;
    readWholeFile(path.c_str(), buffer, status.get());
    EXPECT_EQ(status.code(), 0);
    EXPECT_EQ(status.record.json, nullptr);
    EXPECT_EQ(content(buffer), bytes + std::string(1, '\0'));
}

TEST(ReadWholeFile, ShortensABufferThatHeldMore) {
    TemporaryDirectory dir;
    OwnedStatus status;
    ByteBuffer buffer;
    readWholeFile(dir.write("long", std::string(100, 'l')).c_str(), buffer, status.get());
    readWholeFile(dir.write("short", "ab").c_str(), buffer, status.get());
    EXPECT_EQ(status.code(), 0);
    EXPECT_EQ(content(buffer), std::string("ab\0", 3));
    readWholeFile(dir.write("empty", "").c_str(), buffer, status.get());
    EXPECT_EQ(content(buffer), std::string(1, '\0'));
}

TEST(ReadWholeFile, AMissingFileGivesResourceNotFoundWithErrnoAndName) {
    TemporaryDirectory dir;
    std::string path = dir.file("missing \"file\"");
    OwnedStatus status(5);  // a warning gives way to the error
    ByteBuffer buffer;
    readWholeFile(path.c_str(), buffer, status.get());
    EXPECT_EQ(status.code(), koapalerr_resourceNotFound);
    std::string escapedPath = dir.path() + "/missing \\\"file\\\"";
    EXPECT_EQ(kosysqtest::elided(status.record.json, "file", "string"),
              "{\"error_constant\":\"koapalerr_resourceNotFound\",\"file\":\"...\",\"line\":224,"
              "\"component\":\"marlet\",\"internal_error\":{\"api\":\"errno\",\"code\":2,"
              "\"string\":\"...\"},\"kosysq_debug\":{\"desc\":\"error opening file\","
              "\"filename\":\"" +
                  escapedPath + "\"}}");
    std::string file = kosysqtest::memberText(status.record.json, "file");
    EXPECT_NE(file.find("stdpath_util"), std::string::npos) << file;
    EXPECT_NE(status.text().find(std::string("\"string\":\"") + std::strerror(ENOENT) + "\""),
              std::string::npos)
        << status.text();
    EXPECT_EQ(buffer.size(), 0u);
}

TEST(ReadWholeFile, AnEarlierErrorIsKeptWithItsDetails) {
    TemporaryDirectory dir;
    std::string existing = dir.write("present", "text");
    for (const std::string& path : {existing, dir.file("absent")}) {
        OwnedStatus status(koapalerr_osFault);
        ByteBuffer buffer;
        readWholeFile(path.c_str(), buffer, status.get());
        EXPECT_EQ(status.code(), koapalerr_osFault) << path;
        EXPECT_EQ(status.record.json, nullptr) << path;
        EXPECT_EQ(buffer.size(), 0u) << path;
    }
}

TEST(ReadWholeFile, AFailedBufferGrowthReportsMemoryFull) {
    TemporaryDirectory dir;
    std::string path = dir.write("data", "some content");
    OwnedStatus status;
    ByteBuffer buffer;
    {
        FailingAllocation failFirst(0);
        readWholeFile(path.c_str(), buffer, status.get());
    }
    EXPECT_EQ(status.code(), koapalerr_memoryFull);
    EXPECT_EQ(kosysqtest::memberText(status.record.json, "error_constant"), "koapalerr_memoryFull");
    EXPECT_EQ(buffer.size(), 0u);
}

// A pipe has no size to seek to: the read is reported as incomplete instead
// of trusting an offset of -1.
TEST(ReadWholeFile, AStreamWithoutSizeIsAnIncompleteRead) {
    TemporaryDirectory dir;
    std::string path = dir.file("fifo");
    ASSERT_EQ(mkfifo(path.c_str(), 0600), 0);
    // Holding both ends open lets the reader's open return at once.
    int holder = open(path.c_str(), O_RDWR);
    ASSERT_GE(holder, 0);
    OwnedStatus status;
    ByteBuffer buffer;
    readWholeFile(path.c_str(), buffer, status.get());
    close(holder);
    EXPECT_EQ(status.code(), koapalerr_osFault);
    EXPECT_EQ(kosysqtest::elided(status.record.json, "file", "string"),
              "{\"error_constant\":\"koapalerr_osFault\",\"file\":\"...\",\"line\":249,"
              "\"component\":\"marlet\",\"internal_error\":{\"api\":\"errno\",\"code\":29,"
              "\"string\":\"...\"},\"kosysq_debug\":{\"desc\":\"didn't read full content of "
              "file\",\"fileSize\":0,\"fread_return\":0,\"filename\":\"" +
                  path + "\"}}");
}

}  // namespace
