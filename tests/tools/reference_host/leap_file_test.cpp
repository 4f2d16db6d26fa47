// The leap-second file's expiry line, and when the host reads the file
// again, on an injected clock.
#include "tools/reference_host/leap_file.h"

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>

#include "tests/common/temporary_directory.h"

namespace {

using namespace std::chrono_literals;
using refhost::leapFileExpiry;
using refhost::LeapFileWatch;
using testsupport::TemporaryDirectory;

// Checks the expiry parser against a table of texts, where nullopt marks a text without a usable
// expiry, and then the watch that reads a file by its path. The caller passes the time to the
// watch, so days go by without waiting, and rewriting the file between calls shows which call
// reads it again.
struct ExpiryCase {
    const char* name;
    const char* text;
    std::optional<double> expected;
};

const ExpiryCase expiryCases[] = {
    {"tzdata's form",
     "#\tATOMIC TIME\n#$\t 3913697179\n#@\t3991593600\n2272060800\t10\t# 1 Jan 1972\n",
     3991593600.0},
    {"spaces and a CR", "#@ 3676924800 \r\n", 3676924800.0},
    {"the first line counts", "#@\t100\n#@\t200\n", 100.0},
    {"no expiry line", "#$\t 3913697179\n2272060800\t10\n", std::nullopt},
    {"no number", "#@\n", std::nullopt},
    {"a word after it", "#@\t3991593600 soon\n", std::nullopt},
    {"negative", "#@\t-5\n", std::nullopt},
    {"too large", "#@\t99999999999999999999999\n", std::nullopt},
    {"not at the line's start", " #@\t3991593600\n", std::nullopt},
};

TEST(LeapFile, ReadsTheExpiryLine) {
    for (const ExpiryCase& c : expiryCases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(leapFileExpiry(c.text), c.expected);
    }
}

TEST(LeapFile, IsReadAtTheFirstCallThenOnceADay) {
    TemporaryDirectory dir;
    const std::string path = dir.write("leap-seconds.list", "#@\t3991593600\n");
    LeapFileWatch watch(path);
    // A zero time point: the first call has to read the file even with the clock at its epoch.
    const LeapFileWatch::Clock::time_point start{};
    EXPECT_EQ(watch.expiry(start), 3991593600.0);

    dir.write("leap-seconds.list", "#@\t4000000000\n");
    EXPECT_EQ(watch.expiry(start + 23h), 3991593600.0);  // not yet a day
    EXPECT_EQ(watch.expiry(start + 24h), 4000000000.0);

    dir.write("leap-seconds.list", "no expiry\n");
    // The day counts from the read at 24 h, so 47 h still gives the old value.
    EXPECT_EQ(watch.expiry(start + 47h), 4000000000.0);
    EXPECT_EQ(watch.expiry(start + 48h), std::nullopt);
}

TEST(LeapFile, AMissingFileOrADirectoryGivesNoExpiry) {
    TemporaryDirectory dir;
    LeapFileWatch missing(dir.file("none"));
    EXPECT_EQ(missing.expiry(LeapFileWatch::Clock::now()), std::nullopt);
    // On Linux a directory opens for reading and fails at the read itself, unlike the missing
    // file, whose open fails.
    LeapFileWatch directory(dir.path());
    EXPECT_EQ(directory.expiry(LeapFileWatch::Clock::now()), std::nullopt);
}

}  // namespace
