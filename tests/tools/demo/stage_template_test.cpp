// Staging the daemon's configuration template: the first build puts it in
// place, later builds leave the user's edit of it alone.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/common/process_runner.h"
#include "tests/common/temporary_directory.h"

namespace {

std::string contentOf(const std::string& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

int stage(const std::string& source, const std::string& destination) {
    return testsupport::run(MARLET_CMAKE_COMMAND,
                            {"-DSOURCE=" + source, "-DDESTINATION=" + destination, "-P",
                             MARLET_STAGE_TEMPLATE_SCRIPT})
        .exitStatus;
}

TEST(StageTemplate, StagesOnceAndKeepsTheUsersEdit) {
    testsupport::TemporaryDirectory dir;
    const std::string source = dir.write("template.conf", "engine = simulated\n");
    const std::string staged = dir.file("ptp.conf");
    ASSERT_EQ(stage(source, staged), 0);
    EXPECT_EQ(contentOf(staged), "engine = simulated\n") << "the first build stages the template";

    std::ofstream(staged) << "engine = linuxptp\n";
    ASSERT_EQ(stage(source, staged), 0);
    EXPECT_EQ(contentOf(staged), "engine = linuxptp\n") << "a rebuild put the template back";
    std::ofstream(source) << "engine = simulated\n# a newer template\n";
    ASSERT_EQ(stage(source, staged), 0);
    EXPECT_EQ(contentOf(staged), "engine = linuxptp\n") << "a newer template replaced the edit";
}

TEST(StageTemplate, TheStageHasTheDaemonConfiguration) {
    EXPECT_NE(contentOf(MARLET_STAGED_DAEMON_CONFIG).find("engine = "), std::string::npos);
}

// The engine lines that are in effect (not comments), in order.
std::vector<std::string> engineLines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        if (line.rfind("engine", 0) == 0) lines.push_back(line);
    }
    return lines;
}

// The package's configuration measures real time; only the stage, which
// has neither a network nor a master, gets the simulated engine.
TEST(StageTemplate, OnlyTheStageSimulates) {
    const std::string shipped = contentOf(MARLET_SHIPPED_DAEMON_CONFIG);
    ASSERT_FALSE(shipped.empty()) << MARLET_SHIPPED_DAEMON_CONFIG;
    EXPECT_EQ(engineLines(shipped), std::vector<std::string>{"engine = linuxptp"});
    const std::string staged = contentOf(MARLET_STAGE_DAEMON_CONFIG_TEMPLATE);
    ASSERT_FALSE(staged.empty()) << MARLET_STAGE_DAEMON_CONFIG_TEMPLATE;
    EXPECT_EQ(engineLines(staged), std::vector<std::string>{"engine = simulated"});
}

}  // namespace
