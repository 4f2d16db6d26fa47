// The assembled libmarlet.so settles its directories while it loads: a
// fresh child loads it with the relocation library reachable and reads
// the time-references directory back through the daemon's command line.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <iostream>
#include <string>

#include "marlet/test_hooks.h"
#include "tests/common/child_check.h"
#include "tests/common/child_process.h"
#include "tests/support/kosysq/kosysq_test_support.h"

namespace {

using kosysqtest::OwnedStatus;
using kosysqtest::TemporaryDirectory;
using CreateArgv = decltype(&kotrtest_createSubprocArgv);
using FreeArgv = decltype(&kotrtest_freeArgv);

// Prints the configFile value of a default command line, or why not.
MARLET_CHILD_ROLE(printConfigFileOfLoadedLibrary) {
    void* library = dlopen(MARLET_LIBRARY_PATH, RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr) std::cout << "dlopen failed: " << dlerror() << std::endl;
    CHILD_CHECK(library != nullptr);
    auto create = reinterpret_cast<CreateArgv>(dlsym(library, "kotrtest_createSubprocArgv"));
    auto release = reinterpret_cast<FreeArgv>(dlsym(library, "kotrtest_freeArgv"));
    CHILD_CHECK(create != nullptr && release != nullptr);
    OwnedStatus status;
    char** argv = nullptr;
    int32_t count = create(&argv, &argv, 0, "{}", "/bin/true", status.get());
    for (int32_t i = 0; i + 1 < count; ++i) {
        if (std::string(argv[i]) == "configFile") std::cout << "configFile=" << argv[i + 1] << "\n";
    }
    release(argv);
    std::free(argv);
    std::cout.flush();
    CHILD_CHECK(count == 33);
    return 0;
}

TEST(LoadedLibrary, TakesItsTimeReferencesDirectoryFromTheRelocatedLayout) {
    TemporaryDirectory dir;
    std::string multiarch = dir.makeDirectory("lib");
    dir.makeDirectory("lib/ko-brellin");
    std::string answers = dir.write("answers", "multiarchlibdir " + multiarch + "\n");
    testsupport::ChildResult child = testsupport::runChildRole(
        "printConfigFileOfLoadedLibrary", {},
        {{"LD_LIBRARY_PATH", KORELOCATIONS_DIR}, {"KORELOCATIONS_FILE", answers}});
    EXPECT_EQ(child.exitStatus, 0) << child.output;
    EXPECT_NE(
        child.output.find("configFile=" + multiarch + "/ko-brellin/timereferences/ptp.conf\n"),
        std::string::npos)
        << child.output;
    EXPECT_TRUE(child.syslog.empty());
}

}  // namespace
