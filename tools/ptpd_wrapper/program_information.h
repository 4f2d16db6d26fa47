// What ptpd_wrapper tells about itself: its usage, and the answer to
// --help, -h and --version, which stand where a parameter name would.
#ifndef MARLET_TOOLS_PTPD_WRAPPER_PROGRAM_INFORMATION_H
#define MARLET_TOOLS_PTPD_WRAPPER_PROGRAM_INFORMATION_H

#include <string>

namespace ptpd {

enum class InformationRequest { none, help, version };

// The first name position (argv[1], argv[3], ...) that holds --help, -h or
// --version, if any: no parameter has such a name, and a value (which may
// be anything) is never taken for one.
InformationRequest informationRequest(int argc, char** argv);

std::string usage();
std::string versionLine();

}  // namespace ptpd

#endif
