// Writing the status file.
#include "tools/ptpd_wrapper/base/status_file.h"

#include <cstdio>
#include <utility>

#include "tools/ptpd_wrapper/base/atomic_file.h"

namespace ptpd {

namespace {

// A value on one line: a line break (or any other control character) in an
// interface name or in metadata would otherwise forge lines of its own.
std::string oneLine(const std::string& value) {
    std::string line;
    for (char c : value) {
        const unsigned char byte = static_cast<unsigned char>(c);
        if (c == '\n') {
            line += "\\n";
        } else if (c == '\r') {
            line += "\\r";
        } else if (c == '\t') {
            line += "\\t";
        } else if (byte < 0x20 || byte == 0x7f) {
            char escaped[5];
            std::snprintf(escaped, sizeof escaped, "\\x%02x", byte);
            line += escaped;
        } else {
            line.push_back(c);
        }
    }
    return line;
}

std::string render(const DaemonStatus& status) {
    const std::pair<const char*, std::string> fields[] = {
        {"pid", std::to_string(status.pid)},
        {"instID", status.instID},
        {"interface", status.interface},
        {"portState", status.portState},
        {"offsetFromMasterNs", std::to_string(status.offsetFromMasterNs)},
        {"metaData", status.metaData},
        {"selectedByHost", status.selectedByHost},
        {"selectedMetaData", status.selectedMetaData},
        {"running", status.running},
    };
    std::string text;
    for (const auto& [name, value] : fields)
        text += std::string(name) + ": " + oneLine(value) + "\n";
    return text;
}

}  // namespace

void StatusFile::write(const DaemonStatus& status) {
    try {
        // Rewritten at every change and meaningless after a crash: no fsync.
        writeFileAtomically(path_, render(status), FileSync::none);
        report_.written();
    } catch (const FileWriteError& error) {
        report_.failed(error.reason());
    }
}

}  // namespace ptpd
