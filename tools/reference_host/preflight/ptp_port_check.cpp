// Reading the namespace's socket tables for PTP's ports and ethertype.
#include "tools/reference_host/preflight/ptp_port_check.h"

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "tools/reference_host/preflight/socket_owners.h"

namespace refhost::preflight {

namespace {

constexpr unsigned long ptpEventPort = 319, ptpGeneralPort = 320;
constexpr unsigned long ptpEthertype = 0x88F7;

std::vector<std::string> fields(const std::string& line) {
    std::istringstream words(line);
    std::vector<std::string> result;
    for (std::string word; words >> word;) result.push_back(word);
    return result;
}

std::string readText(const std::string& path) {
    std::ifstream file(path);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

}  // namespace

// "sl local_address rem_address st ... uid timeout inode": the local
// address is ADDRESS:PORT in hex, the inode the tenth field.
std::vector<SocketEntry> ptpUdpSockets(const std::string& text) {
    std::vector<SocketEntry> found;
    std::istringstream lines(text);
    std::string line;
    std::getline(lines, line);  // the heading
    while (std::getline(lines, line)) {
        const std::vector<std::string> f = fields(line);
        if (f.size() < 10) continue;
        const std::size_t colon = f[1].rfind(':');
        if (colon == std::string::npos) continue;
        const unsigned long port = std::strtoul(f[1].c_str() + colon + 1, nullptr, 16);
        if (port != ptpEventPort && port != ptpGeneralPort) continue;
        found.push_back(
            {"UDP port " + std::to_string(port), std::strtoul(f[9].c_str(), nullptr, 10)});
    }
    return found;
}

// "sk RefCnt Type Proto Iface R Rmem User Inode": the protocol in hex.
std::vector<SocketEntry> ptpPacketSockets(const std::string& text) {
    std::vector<SocketEntry> found;
    std::istringstream lines(text);
    std::string line;
    std::getline(lines, line);
    while (std::getline(lines, line)) {
        const std::vector<std::string> f = fields(line);
        if (f.size() < 9) continue;
        if (std::strtoul(f[3].c_str(), nullptr, 16) != ptpEthertype) continue;
        found.push_back({"ethertype 0x88F7", std::strtoul(f[8].c_str(), nullptr, 10)});
    }
    return found;
}

Finding checkPtpPorts(const std::string& procRoot) {
    std::vector<SocketEntry> sockets = ptpUdpSockets(readText(procRoot + "/net/udp"));
    for (const SocketEntry& entry : ptpUdpSockets(readText(procRoot + "/net/udp6")))
        sockets.push_back(entry);
    for (const SocketEntry& entry : ptpPacketSockets(readText(procRoot + "/net/packet")))
        sockets.push_back(entry);
    Finding finding{"host", "ptpPorts", Verdict::ok,
                    "no other socket on UDP 319/320 or ethertype 0x88F7", ""};
    if (sockets.empty()) return finding;
    finding.verdict = Verdict::fail;
    finding.detail.clear();
    for (const SocketEntry& entry : sockets) {
        if (!finding.detail.empty()) finding.detail += "; ";
        const std::string owners = socketOwners(entry.inode, procRoot);
        finding.detail += entry.what + " is held by " +
                          (owners.empty() ? "socket inode " + std::to_string(entry.inode) : owners);
    }
    finding.fix =
        "stop the other PTP daemon in this network namespace (systemctl stop ptp4l, or its unit)";
    return finding;
}

}  // namespace refhost::preflight
