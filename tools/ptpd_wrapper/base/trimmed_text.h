// Blanks around a configuration line or value, as both of the daemon's
// configuration readers (its own file, and a linuxptp file merged under
// ptp4l's) drop them.
#ifndef MARLET_TOOLS_PTPD_WRAPPER_BASE_TRIMMED_TEXT_H
#define MARLET_TOOLS_PTPD_WRAPPER_BASE_TRIMMED_TEXT_H

#include <string>

namespace ptpd {

// text without leading and trailing spaces, tabs and carriage returns.
inline std::string trimmed(const std::string& text) {
    const char* blanks = " \t\r";
    const size_t first = text.find_first_not_of(blanks);
    if (first == std::string::npos) return "";
    const size_t last = text.find_last_not_of(blanks);
    return text.substr(first, last - first + 1);
}

}  // namespace ptpd

#endif
