// chronyd's SOCK refclock socket as the service's user will meet it: it
// exists, is a socket, and that user may search every directory on the
// way and write the socket.  The permission is computed from the mode
// bits, owners and the user's groups, not with access() as the caller:
// the unit's user may be root, but it runs without CAP_DAC_OVERRIDE, so
// the bits decide for it as for anyone.
#ifndef MARLET_TOOLS_REFERENCE_HOST_PREFLIGHT_CHRONY_SOCKET_CHECK_H
#define MARLET_TOOLS_REFERENCE_HOST_PREFLIGHT_CHRONY_SOCKET_CHECK_H

#include <sys/types.h>

#include <string>
#include <vector>

#include "tools/reference_host/preflight/preflight_finding.h"

namespace refhost::preflight {

// The user the shipped unit runs the host as.
inline constexpr const char* defaultUnitUser = "root";

struct UserIdentity {
    uid_t uid = 0;
    std::vector<gid_t> groups;  // primary and supplementary
};

// The user's identity from the user database; false when it has no entry.
bool lookUpUser(const std::string& name, UserIdentity* identity);

// Whether identity may access a file of this owner, group and mode with
// the permission bits wanted (a combination of 4, 2, 1: read, write,
// search/execute).
bool permits(const UserIdentity& identity, uid_t owner, gid_t group, mode_t mode, unsigned wanted);

// The finding for the socket at path and the user named; "not used" (ok)
// when path is empty.
Finding checkChronySocket(const std::string& path, const std::string& userName);

}  // namespace refhost::preflight

#endif
