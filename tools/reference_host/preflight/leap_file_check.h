// The leap-second list's expiry: the "#@" line of an IERS/NTP
// leap-seconds.list gives, in NTP seconds, when the list stops being valid.
#ifndef MARLET_TOOLS_REFERENCE_HOST_PREFLIGHT_LEAP_FILE_CHECK_H
#define MARLET_TOOLS_REFERENCE_HOST_PREFLIGHT_LEAP_FILE_CHECK_H

#include <ctime>
#include <optional>
#include <string>

#include "tools/reference_host/preflight/preflight_finding.h"

namespace refhost::preflight {

// A list that expires within this many days is a warning.
constexpr int leapFileWarningDays = 30;

// The expiry as Unix time from the list's text; none without a valid "#@"
// (leap_file.h reads the line) or with one before 1970.
std::optional<std::time_t> leapFileExpiryUnix(const std::string& text);

// The finding for the file at path at the time now: ok while it is valid
// for more than leapFileWarningDays; a warning when it expires sooner, has
// expired, is missing or has no expiry.
Finding checkLeapFile(const std::string& path, std::time_t now);

}  // namespace refhost::preflight

#endif
