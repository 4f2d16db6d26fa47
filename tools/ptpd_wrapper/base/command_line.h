// The daemon's command line: name/value pairs after the program path, with
// the names the plug-in passes and nothing else.
//
// The names are those of the configuration keys (support/daemon_keys/
// daemon_keys.h) and the instance's two: instID and rpcServerInst (0 to
// 2147483647, the plug-in's instance number).  Numbers and booleans are
// integers within the range the table gives the engines, which is wider
// than the host's schema where an engine takes more.
// A value outside its range stops the daemon before it connects (exit 2).
#ifndef MARLET_TOOLS_PTPD_WRAPPER_BASE_COMMAND_LINE_H
#define MARLET_TOOLS_PTPD_WRAPPER_BASE_COMMAND_LINE_H

#include <string>

#include "tools/ptpd_wrapper/base/engine.h"

namespace ptpd {

// Fills commandLine from argv[1..]; false with a message in error when a
// name is unknown, a value is missing, malformed or out of its range, or
// instID or rpcServerInst is absent.
bool parseCommandLine(int argc, char** argv, CommandLine* commandLine, std::string* error);

// The value of name, or fallback when the name was not given.
std::string valueOr(const CommandLine& commandLine, const std::string& name,
                    const std::string& fallback);
// A parsed command line holds integers within their ranges only, so the
// value fits an int.
int intValueOr(const CommandLine& commandLine, const std::string& name, int fallback);

// The value of a configuration key, or the key's default when it was not
// given (the plug-in always gives it; a hand-made command line may not).
std::string keyValue(const CommandLine& commandLine, const char* key);
int intKeyValue(const CommandLine& commandLine, const char* key);

// The status file the daemon keeps: the statusFile given, or the plug-in's
// default for the interface and the instID.
std::string statusFileOf(const CommandLine& commandLine);

// The name of the instance wherever the daemon speaks (the first word of
// its output lines, its files in the run directory): the instance part of
// its status file's name ("eth0_1" of ".../ptp-eth0_1.status"), which the
// host keeps for the instance from one restart to the next; the interface
// and the instID joined by "_" when that file has no name.  Every character
// but letters, digits, '.' and '_' is written "%XX", so the key is a safe
// file name and no two names give the same key; a key longer than 40
// bytes keeps its first 31 and a hash of the whole name (".%08x"), so that
// ptp4l's socket paths stay within their limit.
std::string instanceKey(const CommandLine& commandLine);

}  // namespace ptpd

#endif
