// The interface's state by SIOCGIFFLAGS, its stamping by the daemon's own
// ETHTOOL_GET_TS_INFO probe.
#include "tools/reference_host/preflight/interface_check.h"

#include <net/if.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "tools/ptpd_wrapper/linuxptp/phc_clock.h"

namespace refhost::preflight {

namespace {

// The interface's flags, or -1 with errno when it has none to give.
int interfaceFlags(const std::string& interface) {
    ifreq request{};
    if (interface.empty() || interface.size() >= sizeof request.ifr_name) {
        errno = ENODEV;
        return -1;
    }
    std::memcpy(request.ifr_name, interface.data(), interface.size());
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    const int result = ::ioctl(fd, SIOCGIFFLAGS, &request);
    const int error = errno;
    ::close(fd);
    errno = error;
    return result == 0 ? request.ifr_flags : -1;
}

}  // namespace

Finding checkInterfaceUp(const std::string& scope, const std::string& interface) {
    Finding finding{scope, "interface", Verdict::fail, "", ""};
    const int flags = interfaceFlags(interface);
    if (flags < 0) {
        finding.detail = "interface " + interface + " does not exist in this network namespace (" +
                         std::strerror(errno) + ")";
        finding.fix = "name an interface that \"ip link\" lists, or run the host in its namespace";
    } else if (!(flags & IFF_UP)) {
        finding.detail = "interface " + interface + " is down";
        finding.fix = "ip link set " + interface + " up";
    } else {
        finding.verdict = Verdict::ok;
        finding.detail = "interface " + interface + " is up";
    }
    return finding;
}

Finding checkTimeStamping(const std::string& scope, const std::string& interface, bool hardware) {
    Finding finding{scope, "timeStamping", Verdict::ok, "", ""};
    try {
        const std::string phc = ptpd::linuxptp::phcOfInterface(interface);
        finding.detail = "interface " + interface + " has hardware time stamps and PHC " + phc +
                         (hardware ? "" : "; hwTimestamping 0 leaves them unused");
    } catch (const ptpd::linuxptp::HardwareStampingUnavailable& error) {
        finding.detail = error.what();
        if (hardware) {
            finding.verdict = Verdict::fail;
            finding.fix =
                "set hwTimestamping 0 (software stamps) or use an interface with a PHC "
                "(ethtool -T " +
                interface + ")";
        } else {
            finding.detail += "; hwTimestamping 0 uses software stamps";
        }
    }
    return finding;
}

}  // namespace refhost::preflight
