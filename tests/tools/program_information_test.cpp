// What every program says about itself: --help and -h print the usage to
// standard output and succeed, --version prints the project's version, and
// an unknown option still fails with exit status 2 and the usage on
// standard error.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/common/process_runner.h"

namespace {

using testsupport::run;

struct Program {
    std::string name;
    std::string path;
    // Arguments that put --help where this program reads an option.
    std::vector<std::string> before;
};

const Program programs[] = {
    {"marlet-reference-host", MARLET_REFERENCE_HOST, {}},
    {"ptpd_wrapper", PTPD_WRAPPER_PATH, {}},
    // In a name's place after a complete pair.
    {"ptpd_wrapper", PTPD_WRAPPER_PATH, {"instID", "1", "rpcServerInst", "0"}},
    {"marlet-status", MARLET_STATUS_PATH, {}},
};

std::vector<std::string> with(const Program& program, const std::string& option) {
    std::vector<std::string> args = program.before;
    args.push_back(option);
    return args;
}

TEST(ProgramInformation, HelpPrintsTheUsageToStandardOutputAndSucceeds) {
    for (const Program& program : programs) {
        for (const std::string option : {"--help", "-h"}) {
            SCOPED_TRACE(program.name + " " + option + " after " +
                         std::to_string(program.before.size()) + " arguments");
            const auto result = run(program.path, with(program, option));
            EXPECT_EQ(result.exitStatus, 0) << result.errors;
            EXPECT_EQ(result.output.rfind("usage: " + program.name + " ", 0), 0u) << result.output;
            EXPECT_NE(result.output.find("--version"), std::string::npos) << result.output;
            EXPECT_EQ(result.errors, "");
        }
    }
}

TEST(ProgramInformation, VersionPrintsTheProjectVersion) {
    for (const Program& program : programs) {
        SCOPED_TRACE(program.name);
        const auto result = run(program.path, with(program, "--version"));
        EXPECT_EQ(result.exitStatus, 0) << result.errors;
        EXPECT_EQ(result.output, program.name + " " + MARLET_EXPECTED_VERSION + "\n");
        EXPECT_EQ(result.errors, "");
    }
}

TEST(ProgramInformation, AnUnknownOptionFailsWithTheUsageOnStandardError) {
    for (const Program& program : programs) {
        SCOPED_TRACE(program.name);
        const auto result = run(program.path, with(program, "--bogus"));
        EXPECT_EQ(result.exitStatus, 2);
        EXPECT_NE(result.errors.find("usage: " + program.name + " "), std::string::npos)
            << result.errors;
        EXPECT_EQ(result.output, "");
    }
}

TEST(ProgramInformation, AHelpTextAsAValueIsAValue) {
    // -h as the value of a text parameter is not a request for help: the
    // daemon goes on to read its configuration file, which is missing here.
    const auto result = run(PTPD_WRAPPER_PATH, {"instID", "1", "rpcServerInst", "0", "interface",
                                                "-h", "configFile", "/nonexistent/ptp.conf"});
    EXPECT_NE(result.exitStatus, 0);
    EXPECT_EQ(result.output.find("usage:"), std::string::npos) << result.output;
}

}  // namespace
