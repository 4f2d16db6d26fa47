// The benchmark's command line: numbers, the figure list, and refusals.
#include "bench/bench_options.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace bench {
namespace {

bool parse(std::vector<std::string> words, BenchOptions* options) {
    words.insert(words.begin(), "marlet-bench");
    std::vector<char*> argv;
    for (std::string& word : words) argv.push_back(&word[0]);
    return parseOptions(static_cast<int>(argv.size()), argv.data(), options);
}

TEST(BenchOptions, DefaultsAreTheIssuesScaleAndRunEveryFigure) {
    BenchOptions options;
    ASSERT_TRUE(parse({}, &options));
    EXPECT_EQ(options.scaleInstances, 512);
    EXPECT_EQ(options.scaleRate, 16);
    EXPECT_EQ(options.scaleSeconds, 30);
    for (const char* figure :
         {roundTripFigure, sessionFigure, cycleFigure, deathFigure, scaleFigure}) {
        EXPECT_TRUE(options.runs(figure)) << figure;
    }
}

TEST(BenchOptions, NumbersAndFigureListAreTaken) {
    BenchOptions options;
    ASSERT_TRUE(
        parse({"--scale-seconds=5", "--scale-instances=64", "--only=scale,death"}, &options));
    EXPECT_EQ(options.scaleSeconds, 5);
    EXPECT_EQ(options.scaleInstances, 64);
    EXPECT_TRUE(options.runs(scaleFigure));
    EXPECT_TRUE(options.runs(deathFigure));
    EXPECT_FALSE(options.runs(roundTripFigure));
    EXPECT_FALSE(options.runs(cycleFigure));
}

TEST(BenchOptions, PtpGroupAndBurstAreChosenAndSized) {
    BenchOptions defaults;
    ASSERT_TRUE(parse({}, &defaults));
    EXPECT_TRUE(defaults.runs(ptpFigure));
    EXPECT_EQ(defaults.ptpSeconds, 60);
    EXPECT_EQ(defaults.ptpStarts, 5);
    EXPECT_EQ(defaults.ptpInstances, 16);
    EXPECT_EQ(defaults.burstInstances, 16);
    EXPECT_EQ(defaults.burstRate, 128);
    BenchOptions options;
    ASSERT_TRUE(parse({"--only=ptp", "--ptp-seconds=5", "--ptp-starts=3", "--ptp-instances=4",
                       "--burst-instances=4", "--burst-rate=64"},
                      &options));
    EXPECT_TRUE(options.runs(ptpFigure));
    EXPECT_FALSE(options.runs(scaleFigure));
    EXPECT_EQ(options.ptpSeconds, 5);
    EXPECT_EQ(options.ptpStarts, 3);
    EXPECT_EQ(options.ptpInstances, 4);
    EXPECT_EQ(options.burstInstances, 4);
    EXPECT_EQ(options.burstRate, 64);
}

// The failover figure belongs to the ptp group and also runs alone.
TEST(BenchOptions, PtpFailoverRunsWithItsGroupOrAlone) {
    struct Case {
        std::vector<std::string> words;
        bool ptp;
        bool failover;
        int64_t failovers;
    };
    const Case cases[] = {
        {{}, true, true, 5},
        {{"--only=ptp"}, true, true, 5},
        {{"--only=ptp-failover", "--ptp-failovers=2"}, false, true, 2},
        {{"--only=scale"}, false, false, 5},
    };
    for (const Case& c : cases) {
        BenchOptions options;
        ASSERT_TRUE(parse(c.words, &options)) << testing::PrintToString(c.words);
        EXPECT_EQ(options.runs(ptpFigure), c.ptp) << testing::PrintToString(c.words);
        EXPECT_EQ(options.runs(ptpFailoverFigure), c.failover) << testing::PrintToString(c.words);
        EXPECT_EQ(options.ptpFailovers, c.failovers) << testing::PrintToString(c.words);
    }
}

TEST(BenchOptions, RefusesWhatItCannotUse) {
    const char* refused[] = {"--scale-seconds=0",
                             "--scale-seconds=-3",
                             "--scale-seconds=ten",
                             "--scale-seconds=",
                             "--scale-seconds",
                             "--cycles=5x",
                             "--only=",
                             "--only=scale,nothing",
                             "--unknown=1",
                             "scale",
                             "--ptp-seconds=0",
                             "--only=ptp4l",
                             "--ptp-failovers=0",
                             "--only=failover"};
    for (const char* word : refused) {
        BenchOptions options;
        EXPECT_FALSE(parse({word}, &options)) << word;
    }
}

}  // namespace
}  // namespace bench
