// The maker's shared directory, named by a one-line text file.
#ifndef MARLET_KOSYSQ_SHARED_DIR_H
#define MARLET_KOSYSQ_SHARED_DIR_H

#include <string>

namespace kosysq {

extern const char sharedDirFile[];
// Used when the file cannot be read.
extern const char sharedDirDefault[];

// The shared directory as the given file names it: trailing white space,
// NULs and slashes removed, then leading white space.
std::string getKOSharedDirFrom(const char* path);

}  // namespace kosysq

#endif
