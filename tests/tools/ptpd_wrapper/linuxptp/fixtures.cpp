// Loading recorded ptp4l replies, and the role that records them.
//
// To record a fresh set from a running ptp4l (as root, ptp4l with
// uds_address SOCKET):
//   ptpd_linuxptp_unit_test --marlet-child-role=captureLinuxptpFixtures SOCKET DIR
// It writes one file per reply into DIR, then waits up to 60 s for one
// port-state notification (stop or start the master meanwhile).
#include "tests/tools/ptpd_wrapper/linuxptp/fixtures.h"

#include <unistd.h>

#include <cctype>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <optional>
#include <sstream>
#include <stdexcept>

#include "tests/common/child_check.h"
#include "tests/common/child_process.h"
#include "tools/ptpd_wrapper/linuxptp/management_client.h"
#include "tools/ptpd_wrapper/linuxptp/management_datasets.h"

namespace linuxptptest {

std::vector<uint8_t> loadFixture(const std::string& name) {
    std::ifstream file(std::string(LINUXPTP_FIXTURE_DIR) + "/" + name);
    if (!file) throw std::runtime_error("missing fixture " + name);
    std::vector<uint8_t> bytes;
    std::string line;
    while (std::getline(file, line)) {
        if (!line.empty() && line[0] == '#') continue;
        std::string digits;
        for (char c : line) {
            if (std::isxdigit(static_cast<unsigned char>(c))) digits.push_back(c);
        }
        for (size_t i = 0; i + 1 < digits.size(); i += 2) {
            bytes.push_back(static_cast<uint8_t>(std::stoul(digits.substr(i, 2), nullptr, 16)));
        }
    }
    return bytes;
}

namespace {

void writeHex(const std::string& path, const std::string& comment,
              const std::vector<uint8_t>& bytes) {
    std::ofstream out(path);
    out << "# " << comment << "\n";
    for (size_t i = 0; i < bytes.size(); ++i) {
        char hex[4];
        std::snprintf(hex, sizeof hex, "%02x", bytes[i]);
        out << hex << ((i % 16 == 15 || i + 1 == bytes.size()) ? "\n" : " ");
    }
}

}  // namespace

}  // namespace linuxptptest

MARLET_CHILD_ROLE(captureLinuxptpFixtures) {
    using namespace ptpd::linuxptp;
    CHILD_CHECK(args.size() == 2);
    const std::string dir = args[1];
    ManagementClient client(args[0], dir + "/capture." + std::to_string(getpid()));
    const std::chrono::milliseconds timeout(1000);
    const std::pair<uint16_t, const char*> gets[] = {
        {managementId::portDataSet, "port_data_set"},
        {managementId::parentDataSet, "parent_data_set"},
        {managementId::defaultDataSet, "default_data_set"},
        {managementId::currentDataSet, "current_data_set"},
        {managementId::timeStatusNp, "time_status_np"},
        {0x7777, "error_no_such_id"}};
    for (const auto& [id, name] : gets) {
        try {
            client.get(id, timeout);
        } catch (const ManagementError& error) {
            std::printf("%s: %s\n", name, error.what());
        }
        linuxptptest::writeHex(dir + "/" + name + ".hex",
                               "ptp4l 3.1.1 reply to GET " + managementIdName(id),
                               client.lastReply());
    }
    client.set(managementId::synchronizationUncertainNp, encodeSynchronizationUncertain(0),
               timeout);
    linuxptptest::writeHex(dir + "/synchronization_uncertain_np.hex",
                           "ptp4l 3.1.1 reply to SET SYNCHRONIZATION_UNCERTAIN_NP 0",
                           client.lastReply());
    client.set(managementId::subscribeEventsNp, encodeSubscribePortState(60), timeout);
    linuxptptest::writeHex(dir + "/subscribe_events_np.hex",
                           "ptp4l 3.1.1 reply to SET SUBSCRIBE_EVENTS_NP port state 60 s",
                           client.lastReply());
    std::printf("waiting for a port-state notification\n");
    std::fflush(stdout);
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    std::optional<ManagementReply> event;
    while (!event && std::chrono::steady_clock::now() < deadline) {
        event = client.nextNotification(std::chrono::milliseconds(500));
    }
    CHILD_CHECK(event.has_value());
    std::printf("notification id %04x seq %u state %u\n", event->id, event->sequenceId,
                event->data.size() > 10 ? event->data[10] : 0);
    return 0;
}
