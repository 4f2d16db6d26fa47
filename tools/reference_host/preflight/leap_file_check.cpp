// Reading the leap-second list's expiry.  An outdated list is a warning,
// not a failure: the time stays right until a leap second is announced.
#include "tools/reference_host/preflight/leap_file_check.h"

#include "support/read_file/read_file.h"
#include "tools/reference_host/leap_file.h"

namespace refhost::preflight {

namespace {

// NTP counts seconds from 1900, Unix from 1970.
constexpr long long ntpToUnixSeconds = 2208988800LL;
constexpr long long secondsPerDay = 86400;

const char* updateFix =
    "install a current leap-seconds.list (apt-get install --only-upgrade tzdata)";

std::string daysText(long long days) {
    return std::to_string(days) + (days == 1 ? " day" : " days");
}

}  // namespace

std::optional<std::time_t> leapFileExpiryUnix(const std::string& text) {
    const std::optional<double> ntp = leapFileExpiry(text);
    if (!ntp || *ntp <= static_cast<double>(ntpToUnixSeconds)) return std::nullopt;
    return static_cast<std::time_t>(static_cast<long long>(*ntp) - ntpToUnixSeconds);
}

Finding checkLeapFile(const std::string& path, std::time_t now) {
    Finding finding{"host", "leapSecondFile", Verdict::warning, "", updateFix};
    std::string text, reason;
    if (!fileio::readRegularFile(path, maximumLeapFileBytes, text, reason)) {
        finding.detail = "cannot read " + path + ": " + reason;
        return finding;
    }
    const std::optional<std::time_t> expiry = leapFileExpiryUnix(text);
    if (!expiry) {
        finding.detail = path + " has no expiry line (#@)";
        return finding;
    }
    const long long seconds = static_cast<long long>(*expiry) - static_cast<long long>(now);
    // Whole days, rounded towards the past: a list that expires in an
    // hour has 0 days left, one that expired an hour ago -1.
    const long long days =
        seconds >= 0 ? seconds / secondsPerDay : -((-seconds + secondsPerDay - 1) / secondsPerDay);
    if (seconds < 0) {
        finding.detail = path + " expired " + daysText(-days) + " ago";
    } else if (days < leapFileWarningDays) {
        finding.detail = path + " expires in " + daysText(days);
    } else {
        finding.verdict = Verdict::ok;
        finding.detail = path + " is valid for " + daysText(days) + " more";
        finding.fix.clear();
    }
    return finding;
}

}  // namespace refhost::preflight
