// The daemon's command line: name/value pairs after the program path, with
// the names the plug-in passes and nothing else.
#ifndef MARLET_TOOLS_PTPD_WRAPPER_COMMAND_LINE_H
#define MARLET_TOOLS_PTPD_WRAPPER_COMMAND_LINE_H

#include <string>

#include "tools/ptpd_wrapper/engine.h"

namespace ptpd {

// Fills commandLine from argv[1..]; false with a message in error when a
// name is unknown, a value is missing or malformed, or instID or
// rpcServerInst is absent.
bool parseCommandLine(int argc, char** argv, CommandLine* commandLine, std::string* error);

// The value of name, or fallback when the name was not given.
std::string valueOr(const CommandLine& commandLine, const std::string& name,
                    const std::string& fallback);
int intValueOr(const CommandLine& commandLine, const std::string& name, int fallback);

}  // namespace ptpd

#endif
