// libmarlet.so exports the interface names and nothing of its internals.
#include <gtest/gtest.h>

#include <set>
#include <sstream>
#include <string>

#include "tests/common/process_runner.h"

namespace {

// Lists the library's dynamic symbols with nm and checks them from two sides: each name found must
// carry an allowed prefix, and each interface function must be among the names found. Both tests
// build their own set through exportedNames.
std::set<std::string> exportedNames() {
    std::set<std::string> names;
    const auto listed =
        testsupport::run("/usr/bin/env", {"nm", "-D", "--defined-only", MARLET_LIBRARY_PATH});
    std::istringstream lines(listed.output);
    for (std::string text; std::getline(lines, text);) {
        // The symbol is the last word of an nm line. Without a space rfind gives npos, and npos +
        // 1 wraps to 0, so the whole line is taken.
        size_t space = text.rfind(' ');
        names.insert(text.substr(space + 1));
    }
    return names;
}

// A text shorter than the prefix compares unequal: "koerr" does not start with "koerr_".
bool startsWith(const std::string& text, const std::string& prefix) {
    return text.compare(0, prefix.size(), prefix) == 0;
}

TEST(Exports, OnlyTheInterfacePrefixes) {
    std::set<std::string> names = exportedNames();
    ASSERT_FALSE(names.empty());
    const char* allowed[] = {"kozeltr_",         "kotrtest_",        "trSubprocServerTest_",
                             "trsubprocServer_", "trsubprocClient_", "koerr_"};
    for (const std::string& name : names) {
        bool ok = false;
        for (const char* prefix : allowed) ok = ok || startsWith(name, prefix);
        // The linker's version node is not a symbol of ours.
        ok = ok || name == "VERS_1" || name.empty();
        EXPECT_TRUE(ok) << "unexpected export " << name;
    }
}

TEST(Exports, EveryInterfaceFunction) {
    std::set<std::string> names = exportedNames();
    for (const char* name : {"kozeltr_getName",
                             "kozeltr_getAPIVersion",
                             "kozeltr_getParameterValidationData",
                             "kozeltr_initialize",
                             "kozeltr_start",
                             "kozeltr_stop",
                             "kozeltr_finalize",
                             "kotrtest_setSubprocArgv0",
                             "kotrtest_getPtpdPid",
                             "kotrtest_createSubprocArgv",
                             "kotrtest_freeArgv",
                             "trSubprocServerTest_setServerFunc",
                             "trSubprocServerTest_runThriftServer",
                             "trsubprocServer_startServer",
                             "trsubprocServer_stopServer",
                             "trsubprocClient_initialize",
                             "trsubprocClient_finalize",
                             "trsubprocClient_adjustTime",
                             "trsubprocClient_setTRQuality",
                             "trsubprocClient_updateMetaData",
                             "trsubprocClient_getSelectedTRMetaData",
                             "trsubprocClient_isTrSelectedByZel",
                             "koerr_setCode",
                             "koerr_setJson",
                             "koerr_defaultReallocate",
                             "koerr_setError",
                             "koerr_merge",
                             "koerr_mergeMove",
                             "koerr_copy",
                             "koerr_jsonInit",
                             "koerr_reserve",
                             "koerr_grow",
                             "koerr_addString",
                             "koerr_jsonAddObject",
                             "koerr_jsonParseValue"}) {
        EXPECT_EQ(names.count(name), 1u) << name;
    }
}

}  // namespace
