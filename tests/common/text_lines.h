// Picking lines out of what a program printed or a file holds.
#ifndef MARLET_TESTS_TEXT_LINES_H
#define MARLET_TESTS_TEXT_LINES_H

#include <string>
#include <vector>

namespace testsupport {

// Lines of text that contain fragment, without their line feeds.
std::vector<std::string> linesContaining(const std::string& text, const std::string& fragment);

}  // namespace testsupport

#endif
