// The reference host's --config and @FILE as another local user meets
// them: a file that user may not read is refused naming it and why, never
// taken as an empty configuration.  (The other refused files are in the
// command-line tests, through the staged host.)
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "tests/common/hostile_files.h"
#include "tests/common/other_user.h"
#include "tests/common/temporary_directory.h"
#include "tools/reference_host/host_options.h"

namespace {

// parseHostOptions on the arguments; the error, or "" when they are taken.
std::string refusalOf(std::vector<std::string> args) {
    args.insert(args.begin(), "marlet-reference-host");
    std::vector<char*> argv;
    for (std::string& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);
    refhost::HostOptions options;
    std::string error;
    return refhost::parseHostOptions(static_cast<int>(args.size()), argv.data(), &options, &error)
               ? ""
               : error;
}

TEST(HostOptionFiles, AFileTheHostMayNotReadIsRefusedNamingIt) {
    const std::string unavailable = daemonfilestest::otherUserUnavailableReason();
    if (!unavailable.empty()) GTEST_SKIP() << unavailable;
    testsupport::TemporaryDirectory dir;
    const std::string path = testsupport::fileOnlyRootReads(dir, R"({"interface": "eth7"})");
    ASSERT_FALSE(path.empty());
    const std::string expected = "cannot read " + path + ": " + std::strerror(EACCES);
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"@" + path}, std::vector<std::string>{"--config", path}}) {
        SCOPED_TRACE(args.front());
        EXPECT_TRUE(daemonfilestest::asOtherUser([&] { return refusalOf(args) == expected; }));
    }
    EXPECT_EQ(refusalOf({"@" + path}), "") << "its owner reads it";
}

}  // namespace
