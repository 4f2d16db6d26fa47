// The test process runner itself, where its behaviour is its own: a script
// still held open for writing elsewhere is started once it is let go.
#include "tests/common/process_runner.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "tests/common/temporary_directory.h"

namespace {

// Another thread's child holds a just written script open for writing until
// it closes its descriptors; here the test itself holds it for a moment.
TEST(ProcessRunner, StartsAScriptOnceItIsNoLongerOpenForWriting) {
    testsupport::TemporaryDirectory dir;
    const std::string script = dir.write("script.sh", "#!/bin/sh\nexit 7\n");
    ASSERT_EQ(chmod(script.c_str(), 0755), 0);
    const int writer = open(script.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
    ASSERT_GE(writer, 0);
    std::thread release([writer] {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        close(writer);
    });
    const testsupport::ProgramResult result = testsupport::run(script, {});
    release.join();
    EXPECT_EQ(result.exitStatus, 7) << "127: the exec found the script busy and gave up";
}

}  // namespace
