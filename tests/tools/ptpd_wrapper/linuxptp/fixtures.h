// Recorded ptp4l replies: each fixture is a file of hex bytes (whitespace
// and '#' comment lines ignored), as ptp4l sent them to our client.
#ifndef MARLET_TESTS_TOOLS_PTPD_WRAPPER_LINUXPTP_FIXTURES_H
#define MARLET_TESTS_TOOLS_PTPD_WRAPPER_LINUXPTP_FIXTURES_H

#include <cstdint>
#include <string>
#include <vector>

namespace linuxptptest {

std::vector<uint8_t> loadFixture(const std::string& name);

}  // namespace linuxptptest

#endif
