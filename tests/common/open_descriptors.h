// The descriptors this process has open and what each refers to, read
// from /proc/self/fd.
#ifndef MARLET_TESTS_OPEN_DESCRIPTORS_H
#define MARLET_TESTS_OPEN_DESCRIPTORS_H

#include <string>
#include <vector>

namespace testsupport {

// In ascending order; the listing's own descriptor is left out.
std::vector<int> openDescriptors();

// The link's target ("/dev/null", "socket:[1234]", ...), or "closed" for a
// descriptor that is not open.
std::string descriptorTarget(int fd);

}  // namespace testsupport

#endif
