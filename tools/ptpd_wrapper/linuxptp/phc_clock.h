// A network interface's PTP hardware clock (PHC): found through the
// interface's time-stamping capabilities (ETHTOOL_GET_TS_INFO), opened
// read-only as /dev/ptpN and compared with the system clock by the best
// cross time stamp its driver offers.  Nothing here can set or steer a
// clock.
#ifndef MARLET_TOOLS_PTPD_WRAPPER_LINUXPTP_PHC_CLOCK_H
#define MARLET_TOOLS_PTPD_WRAPPER_LINUXPTP_PHC_CLOCK_H

#include <stdexcept>
#include <string>
#include <vector>

#include "tools/ptpd_wrapper/linuxptp/cross_timestamp.h"

namespace ptpd::linuxptp {

// The interface cannot give hardware time stamps; what() names it.
class HardwareStampingUnavailable : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// "/dev/ptpN" of the interface's PHC.  Throws HardwareStampingUnavailable,
// naming the interface, when it has no PHC or lacks hardware receive,
// transmit or raw time stamps (what ptp4l's hardware stamping needs), or
// when its capabilities cannot be read.
std::string phcOfInterface(const std::string& interface);

// The kernel's ways of comparing a PHC with the system clock, best first.
enum class CrossTimestampMethod { precise, extended, basic };
const char* crossTimestampMethodName(CrossTimestampMethod method);

class PhcDevice : public CrossTimestampSource {
public:
    // Opens path and finds the best method its driver answers; throws
    // CrossTimestampError when the device cannot be opened or answers none.
    explicit PhcDevice(std::string path);
    ~PhcDevice() override;
    PhcDevice(const PhcDevice&) = delete;
    PhcDevice& operator=(const PhcDevice&) = delete;

    std::vector<CrossReading> readings() override;
    std::string method() const override { return crossTimestampMethodName(method_); }
    const std::string& path() const { return path_; }

private:
    std::vector<CrossReading> read(CrossTimestampMethod method);

    std::string path_;
    int fd_ = -1;
    CrossTimestampMethod method_ = CrossTimestampMethod::precise;
};

}  // namespace ptpd::linuxptp

#endif
