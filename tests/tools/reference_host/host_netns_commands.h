// The commands the reference host's network-namespace tests start: a ptp4l
// master in the pair's master namespace and the staged host with one
// linuxptp slave instance in the other, each with its configuration and
// its output in the test's folder; and reading those files back.
#ifndef MARLET_TESTS_TOOLS_REFERENCE_HOST_HOST_NETNS_COMMANDS_H
#define MARLET_TESTS_TOOLS_REFERENCE_HOST_HOST_NETNS_COMMANDS_H

#include <string>
#include <vector>

#include "tests/common/temporary_directory.h"
#include "tests/tools/ptpd_wrapper/linuxptp/netns_pair.h"

namespace hostnetnstest {

// The whole text of a file; empty when it cannot be read.
std::string readFile(const std::string& path);

// A command that runs argv with its standard output and error going to
// logFile.
std::vector<std::string> loggedCommand(const std::string& logFile, std::vector<std::string> argv);

// ptp4l as a free-running master of clockClass 13 and clockAccuracy 0x22,
// software stamps, one Announce and one Sync a second (announce time-out
// 3); its configuration, management socket "master.sock" and output
// "master.log" in dir.
std::vector<std::string> masterCommand(const linuxptptest::NetnsPair& pair,
                                       const testsupport::TemporaryDirectory& dir);

// The staged host for 300 s with one slave-only linuxptp instance on the
// pair's slave interface, at the master's intervals, its run directory
// "run" and its status file "slave.status" in dir, feeding chronySocket;
// ptpConfExtra is added to the daemon's configuration file.  Its output
// goes to logFile.
std::vector<std::string> hostCommand(const linuxptptest::NetnsPair& pair,
                                     const testsupport::TemporaryDirectory& dir,
                                     const std::string& logFile, const std::string& chronySocket,
                                     const std::string& ptpConfExtra = "");

}  // namespace hostnetnstest

#endif
