// Reading ptp4l's lines back: a bare ptp4l's own, and those ptpd_wrapper
// relays behind the instance's mark.
#include "bench/ptp/ptp4l_log.h"

#include <gtest/gtest.h>

#include <fstream>

#include "tests/common/temporary_directory.h"

namespace {

TEST(Ptp4lLog, ReadsStampedLinesWithOrWithoutTheInstancesMark) {
    testsupport::TemporaryDirectory dir;
    const std::string file = dir.path() + "/ptp4l.log";
    std::ofstream(file)
        << "ptp4l[812.345]: master offset -325 s2 freq +0 path delay 2471\n"
           "vslave_1 ptp4l: ptp4l[813.007]: master offset 12 s2 freq +0 path delay 2400\n"
           "ptpd_wrapper: a line of the daemon's own\n"
           "ptp4l[814.000]: still being written";
    std::vector<bench::Ptp4lLine> lines = bench::readPtp4lLog(file);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].at, 812'345'000'000);
    EXPECT_EQ(bench::masterOffsetOf(lines[0].text), -325);
    EXPECT_EQ(lines[1].at, 813'007'000'000);
    EXPECT_EQ(lines[1].text, "master offset 12 s2 freq +0 path delay 2400");
    EXPECT_EQ(bench::masterOffsetOf(lines[1].text), 12);
}

}  // namespace
