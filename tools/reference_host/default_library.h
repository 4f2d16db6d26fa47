// Where the reference host loads libmarlet.so from when --library is not
// given: the plug-in of its own build while it runs from the build folder,
// and otherwise the plug-in installed beside it, found from the host's own
// place, so an installed tree works under any prefix.
#ifndef MARLET_TOOLS_REFERENCE_HOST_DEFAULT_LIBRARY_H
#define MARLET_TOOLS_REFERENCE_HOST_DEFAULT_LIBRARY_H

#include <string>

namespace refhost {

std::string defaultLibraryPath();

}  // namespace refhost

#endif
