// The daemon's command line: name/value pairs after the program path, with
// the names the plug-in passes and nothing else.
//
// Integer parameters and the values the engines can honour (wider than the
// host's schema where an engine takes more):
//   rpcServerInst           0 to 2147483647 (the plug-in's instance number)
//   priority1, priority2    0 to 255
//   hwTimestamping          0 or 1
//   logSyncInterval         -7 to 7 (2^n seconds between syncs)
//   logAnnounceInterval     -7 to 7 (2^n seconds between announces)
//   announceReceiptTimeout  2 to 255
//   enableBridging, ptpTimescale, applyUtcOffset  0 or 1
// A value outside its range stops the daemon before it connects (exit 2).
#ifndef MARLET_TOOLS_PTPD_WRAPPER_COMMAND_LINE_H
#define MARLET_TOOLS_PTPD_WRAPPER_COMMAND_LINE_H

#include <string>

#include "tools/ptpd_wrapper/engine.h"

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

}  // namespace ptpd

#endif
