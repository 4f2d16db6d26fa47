// PTP management messages (IEEE 1588-2008 clause 15) as ptp4l exchanges them
// on its Unix-domain socket: building GET and SET requests and taking apart
// the replies and event notifications that come back.
#ifndef MARLET_TOOLS_PTPD_WRAPPER_LINUXPTP_MANAGEMENT_MESSAGE_H
#define MARLET_TOOLS_PTPD_WRAPPER_LINUXPTP_MANAGEMENT_MESSAGE_H

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "tools/ptpd_wrapper/linuxptp/byte_reader.h"

namespace ptpd::linuxptp {

enum class ManagementAction : uint8_t {
    get = 0,
    set = 1,
    response = 2,
    command = 3,
    acknowledge = 4
};

// Management ids: the standard's data sets and linuxptp's own (_NP) ones.
namespace managementId {
constexpr uint16_t nullManagement = 0x0000;
constexpr uint16_t defaultDataSet = 0x2000;
constexpr uint16_t currentDataSet = 0x2001;
constexpr uint16_t parentDataSet = 0x2002;
constexpr uint16_t timePropertiesDataSet = 0x2003;
constexpr uint16_t portDataSet = 0x2004;
constexpr uint16_t timeStatusNp = 0xC000;
constexpr uint16_t portDataSetNp = 0xC002;
constexpr uint16_t subscribeEventsNp = 0xC003;
constexpr uint16_t synchronizationUncertainNp = 0xC006;
}  // namespace managementId

// managementErrorId values of a MANAGEMENT_ERROR_STATUS TLV.
namespace managementError {
constexpr uint16_t responseTooBig = 0x0001;
constexpr uint16_t noSuchId = 0x0002;
constexpr uint16_t wrongLength = 0x0003;
constexpr uint16_t wrongValue = 0x0004;
constexpr uint16_t notSetable = 0x0005;
constexpr uint16_t notSupported = 0x0006;
constexpr uint16_t generalError = 0xFFFE;
}  // namespace managementError

using ClockIdentity = std::array<uint8_t, 8>;

struct PortIdentity {
    ClockIdentity clock{};
    uint16_t port = 0;
};

// The header fields ptp4l compares with its own before it answers: a port
// drops messages of another transportSpecific (gPTP uses 1), a clock those
// of another domain.
struct ManagementHeader {
    uint8_t transportSpecific = 0;  // 0 to 15
    uint8_t domainNumber = 0;
};

struct ManagementRequest {
    ManagementHeader header;
    ManagementAction action = ManagementAction::get;
    uint16_t id = managementId::nullManagement;
    std::vector<uint8_t> data;  // the TLV's dataField (empty for GET)
    uint16_t sequenceId = 0;
    PortIdentity source;  // who asks; ptp4l echoes nothing of it but logs it
};

struct ManagementReply {
    PortIdentity source;
    uint16_t sequenceId = 0;
    ManagementAction action = ManagementAction::response;
    uint16_t id = 0;
    bool isError = false;
    uint16_t errorId = 0;       // managementErrorId when isError
    std::vector<uint8_t> data;  // the TLV's dataField (empty for errors)
};

// The datagram for a request, addressed to every port of every clock with
// no boundary hops, so that ptp4l answers it itself and forwards nothing.
std::vector<uint8_t> encodeManagementRequest(const ManagementRequest& request);

// Takes a received datagram apart; throws MessageFormatError, whose text
// says what is wrong, for anything that is not a well-formed management
// message carrying a management or management-error TLV.
ManagementReply decodeManagementReply(const uint8_t* bytes, size_t size);

std::string managementIdName(uint16_t id);
std::string managementErrorName(uint16_t errorId);

}  // namespace ptpd::linuxptp

#endif
