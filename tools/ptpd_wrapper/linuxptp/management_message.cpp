// Encoding and decoding of PTP management messages for ptp4l's socket.
#include "tools/ptpd_wrapper/linuxptp/management_message.h"

#include <algorithm>
#include <cstdio>

namespace ptpd::linuxptp {

namespace {

constexpr uint8_t messageTypeManagement = 0x0D;
constexpr uint8_t ptpVersion2 = 2;
constexpr uint8_t controlFieldManagement = 0x04;
constexpr uint8_t logMessageIntervalNone = 0x7F;
constexpr size_t headerSize = 34;
constexpr size_t managementBodySize = 14;  // target port, hops, action, reserved
constexpr size_t tlvHeaderSize = 4;
constexpr uint16_t tlvManagement = 0x0001;
constexpr uint16_t tlvManagementErrorStatus = 0x0002;

void put8(std::vector<uint8_t>& out, uint8_t value) { out.push_back(value); }

void put16(std::vector<uint8_t>& out, uint16_t value) {
    out.push_back(static_cast<uint8_t>(value >> 8));
    out.push_back(static_cast<uint8_t>(value));
}

void putZeros(std::vector<uint8_t>& out, size_t count) { out.insert(out.end(), count, 0); }

void putPortIdentity(std::vector<uint8_t>& out, const PortIdentity& identity) {
    out.insert(out.end(), identity.clock.begin(), identity.clock.end());
    put16(out, identity.port);
}

PortIdentity readPortIdentity(ByteReader& reader) {
    PortIdentity identity;
    const uint8_t* clock = reader.bytes(identity.clock.size());
    std::copy(clock, clock + identity.clock.size(), identity.clock.begin());
    identity.port = reader.u16();
    return identity;
}

void readTlv(ByteReader& reader, ManagementReply& reply) {
    uint16_t type = reader.u16();
    uint16_t length = reader.u16();
    if (length > reader.remaining()) {
        throw MessageFormatError("management TLV is truncated: length field " +
                                 std::to_string(length) + ", " +
                                 std::to_string(reader.remaining()) + " byte(s) present");
    }
    ByteReader tlv(reader.bytes(length), length, "management TLV");
    if (type == tlvManagement) {
        reply.id = tlv.u16();
        const uint8_t* data = tlv.bytes(tlv.remaining());
        reply.data.assign(data, data + (length - 2));
    } else if (type == tlvManagementErrorStatus) {
        reply.isError = true;
        reply.errorId = tlv.u16();
        reply.id = tlv.u16();
    } else {
        throw MessageFormatError("management message carries TLV type " + std::to_string(type) +
                                 ", not a management TLV");
    }
}

}  // namespace

std::vector<uint8_t> encodeManagementRequest(const ManagementRequest& request) {
    std::vector<uint8_t> tlvData = request.data;
    // ptp4l expects TLVs of even length.
    if (tlvData.size() % 2 != 0) tlvData.push_back(0);
    size_t total = headerSize + managementBodySize + tlvHeaderSize + 2 + tlvData.size();

    std::vector<uint8_t> out;
    out.reserve(total);
    put8(out,
         static_cast<uint8_t>((request.header.transportSpecific << 4) | messageTypeManagement));
    put8(out, ptpVersion2);
    put16(out, static_cast<uint16_t>(total));
    put8(out, request.header.domainNumber);
    put8(out, 0);      // reserved
    put16(out, 0);     // flagField
    putZeros(out, 8);  // correctionField
    putZeros(out, 4);  // reserved
    putPortIdentity(out, request.source);
    put16(out, request.sequenceId);
    put8(out, controlFieldManagement);
    put8(out, logMessageIntervalNone);

    PortIdentity everyPort;
    everyPort.clock.fill(0xFF);
    everyPort.port = 0xFFFF;
    putPortIdentity(out, everyPort);
    put8(out, 0);  // startingBoundaryHops
    put8(out, 0);  // boundaryHops
    put8(out, static_cast<uint8_t>(request.action));
    put8(out, 0);  // reserved

    put16(out, tlvManagement);
    put16(out, static_cast<uint16_t>(2 + tlvData.size()));
    put16(out, request.id);
    out.insert(out.end(), tlvData.begin(), tlvData.end());
    return out;
}

ManagementReply decodeManagementReply(const uint8_t* bytes, size_t size) {
    ByteReader header(bytes, size, "management message header");
    uint8_t messageType = header.u8() & 0x0F;
    uint8_t version = header.u8() & 0x0F;
    uint16_t messageLength = header.u16();
    if (messageType != messageTypeManagement) {
        throw MessageFormatError("not a management message (message type " +
                                 std::to_string(messageType) + ")");
    }
    if (version != ptpVersion2) {
        throw MessageFormatError("unsupported PTP version " + std::to_string(version));
    }
    if (messageLength > size) {
        throw MessageFormatError("management message is truncated: length field " +
                                 std::to_string(messageLength) + ", " + std::to_string(size) +
                                 " byte(s) received");
    }
    if (messageLength < headerSize + managementBodySize + tlvHeaderSize) {
        throw MessageFormatError("management message length field " +
                                 std::to_string(messageLength) + " is too small");
    }

    ByteReader reader(bytes, messageLength, "management message");
    reader.skip(20);
    ManagementReply reply;
    reply.source = readPortIdentity(reader);
    reply.sequenceId = reader.u16();
    reader.skip(2);   // controlField, logMessageInterval
    reader.skip(12);  // targetPortIdentity, startingBoundaryHops, boundaryHops
    uint8_t action = reader.u8() & 0x0F;
    if (action > static_cast<uint8_t>(ManagementAction::acknowledge)) {
        throw MessageFormatError("management message has unknown action " + std::to_string(action));
    }
    reply.action = static_cast<ManagementAction>(action);
    reader.skip(1);
    readTlv(reader, reply);
    return reply;
}

std::string managementIdName(uint16_t id) {
    switch (id) {
    case managementId::nullManagement:
        return "NULL_MANAGEMENT";
    case managementId::defaultDataSet:
        return "DEFAULT_DATA_SET";
    case managementId::currentDataSet:
        return "CURRENT_DATA_SET";
    case managementId::parentDataSet:
        return "PARENT_DATA_SET";
    case managementId::timePropertiesDataSet:
        return "TIME_PROPERTIES_DATA_SET";
    case managementId::portDataSet:
        return "PORT_DATA_SET";
    case managementId::timeStatusNp:
        return "TIME_STATUS_NP";
    case managementId::subscribeEventsNp:
        return "SUBSCRIBE_EVENTS_NP";
    case managementId::synchronizationUncertainNp:
        return "SYNCHRONIZATION_UNCERTAIN_NP";
    }
    char text[16];
    std::snprintf(text, sizeof text, "0x%04X", id);
    return text;
}

std::string managementErrorName(uint16_t errorId) {
    switch (errorId) {
    case managementError::responseTooBig:
        return "RESPONSE_TOO_BIG";
    case managementError::noSuchId:
        return "NO_SUCH_ID";
    case managementError::wrongLength:
        return "WRONG_LENGTH";
    case managementError::wrongValue:
        return "WRONG_VALUE";
    case managementError::notSetable:
        return "NOT_SETABLE";
    case managementError::notSupported:
        return "NOT_SUPPORTED";
    case managementError::generalError:
        return "GENERAL_ERROR";
    }
    char text[16];
    std::snprintf(text, sizeof text, "0x%04X", errorId);
    return text;
}

}  // namespace ptpd::linuxptp
