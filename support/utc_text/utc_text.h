// The one text form of a wall time in what the programs write (the daemon's
// metadata and JSON status, the reference host's record of calls): UTC with
// nanoseconds, "2024-05-01T12:00:07.123456789Z".
#ifndef MARLET_SUPPORT_UTC_TEXT_UTC_TEXT_H
#define MARLET_SUPPORT_UTC_TEXT_UTC_TEXT_H

#include <cstdint>
#include <string>

namespace timetext {

// The time nanosecondsSinceEpoch after 1970-01-01T00:00:00Z (before it
// when negative).
std::string utcText(int64_t nanosecondsSinceEpoch);

}  // namespace timetext

#endif
