// ETHTOOL_GET_TS_INFO and the PTP_SYS_OFFSET family of ioctls.
#include "tools/ptpd_wrapper/linuxptp/phc_clock.h"

#include <fcntl.h>
#include <linux/ethtool.h>
#include <linux/net_tstamp.h>
#include <linux/ptp_clock.h>
#include <linux/sockios.h>
#include <net/if.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace ptpd::linuxptp {

namespace {

// Comparisons per request: enough for one to fall between interruptions.
constexpr unsigned samplesPerReading = 9;
constexpr int preciseRepeats = 3;

constexpr unsigned hardwareStampingFlags =
    SOF_TIMESTAMPING_TX_HARDWARE | SOF_TIMESTAMPING_RX_HARDWARE | SOF_TIMESTAMPING_RAW_HARDWARE;

int64_t nanoseconds(const ptp_clock_time& time) {
    return time.sec * int64_t{1'000'000'000} + time.nsec;
}

ethtool_ts_info timeStampingInfo(const std::string& interface) {
    ethtool_ts_info info{};
    info.cmd = ETHTOOL_GET_TS_INFO;
    ifreq request{};
    if (interface.empty() || interface.size() >= sizeof request.ifr_name) {
        throw HardwareStampingUnavailable("interface \"" + interface +
                                          "\" is not an interface name");
    }
    std::memcpy(request.ifr_name, interface.data(), interface.size());
    request.ifr_data = reinterpret_cast<char*>(&info);
    int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        throw HardwareStampingUnavailable("cannot query the time stamping of interface " +
                                          interface + ": socket: " + std::strerror(errno));
    }
    int result = ::ioctl(fd, SIOCETHTOOL, &request);
    int error = errno;
    ::close(fd);
    if (result != 0) {
        throw HardwareStampingUnavailable("cannot query the time stamping of interface " +
                                          interface +
                                          " (ETHTOOL_GET_TS_INFO): " + std::strerror(error));
    }
    return info;
}

}  // namespace

std::string phcOfInterface(const std::string& interface) {
    ethtool_ts_info info = timeStampingInfo(interface);
    if (info.phc_index < 0 ||
        (info.so_timestamping & hardwareStampingFlags) != hardwareStampingFlags) {
        throw HardwareStampingUnavailable(
            "interface " + interface +
            " has no hardware time stamping (hwTimestamping 1 needs a PTP hardware clock and "
            "hardware receive and transmit time stamps; ETHTOOL_GET_TS_INFO reports " +
            (info.phc_index < 0 ? std::string("no PHC") : "PHC " + std::to_string(info.phc_index)) +
            ")");
    }
    return "/dev/ptp" + std::to_string(info.phc_index);
}

const char* crossTimestampMethodName(CrossTimestampMethod method) {
    switch (method) {
    case CrossTimestampMethod::precise:
        return "PTP_SYS_OFFSET_PRECISE";
    case CrossTimestampMethod::extended:
        return "PTP_SYS_OFFSET_EXTENDED";
    case CrossTimestampMethod::basic:
        return "PTP_SYS_OFFSET";
    }
    return "unknown";
}

PhcDevice::PhcDevice(std::string path) : path_(std::move(path)) {
    // Read-only: comparisons need no more, and a clock opened so cannot be
    // adjusted through this descriptor.
    fd_ = ::open(path_.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd_ < 0) throw CrossTimestampError("cannot open " + path_ + ": " + std::strerror(errno));
    std::string refusals;
    for (CrossTimestampMethod method :
         {CrossTimestampMethod::precise, CrossTimestampMethod::extended,
          CrossTimestampMethod::basic}) {
        try {
            read(method);
            method_ = method;
            return;
        } catch (const CrossTimestampError& error) {
            refusals += std::string(refusals.empty() ? "" : "; ") + error.what();
        }
    }
    ::close(fd_);
    throw CrossTimestampError(path_ + " answers no cross time stamp: " + refusals);
}

PhcDevice::~PhcDevice() { ::close(fd_); }

std::vector<CrossReading> PhcDevice::readings() { return read(method_); }

std::vector<CrossReading> PhcDevice::read(CrossTimestampMethod method) {
    std::vector<CrossReading> readings;
    auto fail = [&] {
        throw CrossTimestampError(std::string(crossTimestampMethodName(method)) + " on " + path_ +
                                  ": " + std::strerror(errno));
    };
    switch (method) {
    case CrossTimestampMethod::precise:
        for (int i = 0; i < preciseRepeats; ++i) {
            ptp_sys_offset_precise offset{};
            if (::ioctl(fd_, PTP_SYS_OFFSET_PRECISE, &offset) != 0) fail();
            int64_t system = nanoseconds(offset.sys_realtime);
            readings.push_back({system, nanoseconds(offset.device), system});
        }
        break;
    case CrossTimestampMethod::extended: {
        ptp_sys_offset_extended offset{};
        offset.n_samples = samplesPerReading;
        if (::ioctl(fd_, PTP_SYS_OFFSET_EXTENDED, &offset) != 0) fail();
        for (unsigned i = 0; i < offset.n_samples; ++i) {
            readings.push_back({nanoseconds(offset.ts[i][0]), nanoseconds(offset.ts[i][1]),
                                nanoseconds(offset.ts[i][2])});
        }
        break;
    }
    case CrossTimestampMethod::basic: {
        ptp_sys_offset offset{};
        offset.n_samples = samplesPerReading;
        if (::ioctl(fd_, PTP_SYS_OFFSET, &offset) != 0) fail();
        for (unsigned i = 0; i < offset.n_samples; ++i) {
            readings.push_back({nanoseconds(offset.ts[2 * i]), nanoseconds(offset.ts[2 * i + 1]),
                                nanoseconds(offset.ts[2 * i + 2])});
        }
        break;
    }
    }
    return readings;
}

}  // namespace ptpd::linuxptp
