// Staging the daemon's configuration template: the first build puts it in
// place, later builds leave the user's edit of it alone.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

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
    return testsupport::run(MARLET_CMAKE_COMMAND, {"-DSOURCE=" + source, "-DDESTINATION=" + destination,
                                                   "-P", MARLET_STAGE_TEMPLATE_SCRIPT})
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

}  // namespace
