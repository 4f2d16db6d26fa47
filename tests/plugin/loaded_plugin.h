// libmarlet.so as a host drives it: opened with dlopen, its entry points
// looked up by name, closed with dlclose.  Also the daemon roles these
// tests point their instances at, which reach their session over a raw
// socket so that no copy of the library runs in the daemon.
#ifndef MARLET_TESTS_PLUGIN_LOADED_PLUGIN_H
#define MARLET_TESTS_PLUGIN_LOADED_PLUGIN_H

#include <chrono>
#include <string>

#include "marlet/kozeltr.h"
#include "marlet/test_hooks.h"

namespace loadedplugin {

struct Plugin {
    void* handle = nullptr;
    decltype(&kozeltr_initialize) initialize = nullptr;
    decltype(&kozeltr_start) start = nullptr;
    decltype(&kozeltr_stop) stop = nullptr;
    decltype(&kozeltr_finalize) finalize = nullptr;
    decltype(&kotrtest_setSubprocArgv0) setSubprocArgv0 = nullptr;
    decltype(&kotrtest_getPtpdPid) getPtpdPid = nullptr;

    // False with the loader's message when the library or a name is missing.
    bool open(std::string* error);
    void close();
};

// Whether the library is mapped in this process now (dlopen RTLD_NOLOAD).
bool libraryMapped();

// Daemon role names.  Each reads the daemon's command line.
// Connects to its session, writes the instance number it was given into
// the file named by its instID in the folder sessionDirectoryVariable
// names, then waits for SIGTERM.  Exits with 3 when it cannot connect.
extern const char* const reportsItsSession;
// Connects and sends one updateMetaData call, then waits for SIGTERM.
extern const char* const sendsMetaData;
// Ends with status 0 at once.
extern const char* const exitsAtOnce;
extern const char* const sessionDirectoryVariable;

// Points the instance's daemon at this test binary in the given role.
// The role goes through the environment: call it while no daemon starts.
void useRole(const Plugin& plugin, TRInstance** slot, const char* role);

// "%lx" of the slot address: the daemon's instID.
std::string instanceIdText(TRInstance** slot);

// Waits until the file exists and holds a line; its text, or "" after timeout.
std::string waitForFileLine(const std::string& path, std::chrono::milliseconds timeout);

// Starts and joins one thread, so that a thread a runtime starts along
// with the first one (the thread sanitizer's) is running before a test
// takes its count of threads.
void warmUpThreads();

// Polls until this process has the given number of threads; false after timeout.
bool threadsSettleAt(int count, std::chrono::milliseconds timeout);

}  // namespace loadedplugin

#endif
