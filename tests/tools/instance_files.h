// What tests of the reference host read back from its instances: the
// status files the daemons write and the daemons' processes.
#ifndef MARLET_TESTS_TOOLS_INSTANCE_FILES_H
#define MARLET_TESTS_TOOLS_INSTANCE_FILES_H

#include <sys/types.h>

#include <chrono>
#include <map>
#include <string>
#include <vector>

namespace instancefiles {

// A simulated instance with fast rates, so that a few seconds take it to
// SLAVE, writing its status to statusFile.
std::string fastConfiguration(const std::string& interface, const std::string& statusFile);

// "key: value" lines; empty when the file does not exist.
std::map<std::string, std::string> readStatusFile(const std::string& path);

// Waits until every file names a running daemon; their pids in the same
// order, or fewer when the time ran out.
std::vector<pid_t> waitForRunningDaemons(const std::vector<std::string>& statusFiles,
                                         std::chrono::milliseconds timeout);

// No process with that pid runs ptpd_wrapper any more (a zombie has no
// executable left either).
bool daemonIsGone(pid_t pid);

}  // namespace instancefiles

#endif
