// Reading numbers with a fraction or exponent under a locale whose decimal
// separator is a comma.  The locale is compiled into the test's own
// directory and used by a child process, so no other test sees it.
#include <gtest/gtest.h>

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "marlet/koerr_json.h"
#include "tests/common/child_check.h"
#include "tests/common/child_process.h"
#include "tests/common/temporary_directory.h"

namespace {

const char commaLocale[] = "de_DE.UTF-8";
const int localeMissing = 77;

struct LocaleCase {
    const char* text;
    int expected;
};

const LocaleCase localeCases[] = {{"7.9", 7},        {"-7.9", -7},  {"1.5e1", 15},
                                  {"-2.75e2", -275}, {"1e3", 1000}, {"010", 8}};

MARLET_CHILD_ROLE(readsNumbersUnderCommaLocale) {
    if (std::setlocale(LC_ALL, commaLocale) == nullptr) return localeMissing;
    char probe[64];
    std::snprintf(probe, sizeof probe, "%.1f", 1.5);
    if (probe[1] != ',') return localeMissing;
    int failures = 0;
    for (const LocaleCase& c : localeCases) {
        int value = koerr_jsonGetInt(c.text, -99, nullptr);
        if (value != c.expected) {
            std::printf("%s read as %d, expected %d\n", c.text, value, c.expected);
            ++failures;
        }
    }
    std::fflush(stdout);
    CHILD_CHECK(failures == 0);
    return 0;
}

// Compiles the locale into the directory; false when that is not possible
// on this machine.
bool buildCommaLocale(const testsupport::TemporaryDirectory& directory) {
    if (directory.path().empty()) return false;
    std::string command =
        "localedef -i de_DE -f UTF-8 " + directory.file(commaLocale) + " >/dev/null 2>&1";
    return std::system(command.c_str()) == 0;
}

TEST(GetIntLocale, CommaSeparatorStillReadsPointNumbers) {
    testsupport::TemporaryDirectory directory;
    if (!buildCommaLocale(directory)) GTEST_SKIP() << "localedef cannot build " << commaLocale;
    testsupport::ChildResult result = testsupport::runChildRole("readsNumbersUnderCommaLocale", {},
                                                                {{"LOCPATH", directory.path()}});
    if (result.exitStatus == localeMissing) {
        GTEST_SKIP() << commaLocale << " was built but does not format 1.5 as 1,5";
    }
    EXPECT_EQ(result.exitStatus, 0) << result.output;
}

}  // namespace
