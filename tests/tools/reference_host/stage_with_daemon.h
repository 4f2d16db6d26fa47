// The stage's plug-in with a stand-in for ptpd_wrapper: a copy of the
// stage's relocation file whose library directory holds the given script
// as ptpd_wrapper, and a launcher that runs the reference host on it.
#ifndef MARLET_TESTS_TOOLS_REFERENCE_HOST_STAGE_WITH_DAEMON_H
#define MARLET_TESTS_TOOLS_REFERENCE_HOST_STAGE_WITH_DAEMON_H

#include <string>

#include "tests/common/temporary_directory.h"

namespace stagecopy {

class StageWithDaemon {
public:
    explicit StageWithDaemon(const std::string& daemonScript);
    const std::string& launcher() const { return launcher_; }
    std::string file(const std::string& name) const { return dir_.file(name); }
    const testsupport::TemporaryDirectory& directory() const { return dir_; }

private:
    testsupport::TemporaryDirectory dir_;
    std::string launcher_;
};

}  // namespace stagecopy

#endif
