// Building the stage copy with a stand-in daemon.
#include "tests/tools/reference_host/stage_with_daemon.h"

#include <sys/stat.h>

#include <fstream>

namespace stagecopy {
namespace {

// The value of one "key value" line of the stage's relocation file.
std::string stageDirectory(const std::string& key) {
    // The file is opened anew for each lookup, and one that cannot be opened yields no lines and
    // so the same empty string as a missing key.
    std::ifstream in(MARLET_STAGE_RELOCATIONS);
    for (std::string line; std::getline(in, line);) {
        // The space belongs to the match, so a key that is only the beginning of a longer one does
        // not match.
        if (line.rfind(key + " ", 0) == 0) return line.substr(key.size() + 1);
    }
    return "";
}

}  // namespace

// Only the relocation file points at the temporary directory. The launcher still loads the plug-in
// and its libraries from the stage, so daemonScript is reached only by what asks for the relocated
// library directory.
StageWithDaemon::StageWithDaemon(const std::string& daemonScript) {
    const std::string stageLibraries = stageDirectory("multiarchlibdir");
    const std::string libraries = dir_.makeDirectory("lib");
    dir_.makeDirectory("lib/ko-brellin");
    dir_.makeDirectory("lib/ko-brellin/timereferences");
    const std::string daemon =
        dir_.write("lib/ko-brellin/timereferences/ptpd_wrapper", daemonScript);
    std::ifstream stageRelocations(MARLET_STAGE_RELOCATIONS);
    std::string relocations;
    for (std::string line; std::getline(stageRelocations, line);) {
        const bool library = line.rfind("multiarchlibdir ", 0) == 0;
        // Lines for other directories are copied unchanged and keep pointing where the stage
        // points them.
        relocations += (library ? "multiarchlibdir " + libraries : line) + "\n";
    }
    const std::string relocationFile = dir_.write("korelocations.txt", relocations);
    launcher_ =
        dir_.write("run-host.sh",
                   "#!/bin/sh\n"
                   "export KORELOCATIONS_FILE='" +
                       relocationFile +
                       "'\n"
                       "export LD_LIBRARY_PATH='" +
                       stageLibraries +
                       "'\n"
                       "exec '" MARLET_REFERENCE_HOST "' --library '" +
                       stageLibraries + "/ko-brellin/timereferences/libmarlet.so' \"$@\"\n");
    // Execute permission lets both scripts be started by path.
    chmod(daemon.c_str(), 0755);
    chmod(launcher_.c_str(), 0755);
}

}  // namespace stagecopy
