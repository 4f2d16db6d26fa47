// Picking lines out of a text.
#include "tests/common/text_lines.h"

#include <sstream>

namespace testsupport {

std::vector<std::string> linesContaining(const std::string& text, const std::string& fragment) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        if (line.find(fragment) != std::string::npos) lines.push_back(line);
    }
    return lines;
}

}  // namespace testsupport
