// Field layouts of the management data sets ptp4l answers with.
#include "tools/ptpd_wrapper/linuxptp/management_datasets.h"

#include <algorithm>
#include <cstdio>

#include "tools/ptpd_wrapper/base/engine.h"

namespace ptpd::linuxptp {

namespace {

constexpr double timeIntervalUnitsPerNs = 65536.0;
constexpr size_t eventBitmaskBytes = 64;
constexpr uint8_t notifyPortStateBit = 0x01;

ClockIdentity readClockIdentity(ByteReader& reader) {
    ClockIdentity identity;
    const uint8_t* bytes = reader.bytes(identity.size());
    std::copy(bytes, bytes + identity.size(), identity.begin());
    return identity;
}

PortIdentity readPortIdentity(ByteReader& reader) {
    PortIdentity identity;
    identity.clock = readClockIdentity(reader);
    identity.port = reader.u16();
    return identity;
}

ClockQuality readClockQuality(ByteReader& reader) {
    ClockQuality quality;
    quality.clockClass = reader.u8();
    quality.clockAccuracy = reader.u8();
    quality.offsetScaledLogVariance = reader.u16();
    return quality;
}

ByteReader readerFor(const std::vector<uint8_t>& data, const char* name) {
    return ByteReader(data.data(), data.size(), name);
}

}  // namespace

DefaultDataSet decodeDefaultDataSet(const std::vector<uint8_t>& data) {
    ByteReader reader = readerFor(data, "DEFAULT_DATA_SET");
    DefaultDataSet set;
    uint8_t flags = reader.u8();
    set.twoStep = (flags & 0x01) != 0;
    set.slaveOnly = (flags & 0x02) != 0;
    reader.skip(1);
    set.numberPorts = reader.u16();
    set.priority1 = reader.u8();
    set.quality = readClockQuality(reader);
    set.priority2 = reader.u8();
    set.clockIdentity = readClockIdentity(reader);
    set.domainNumber = reader.u8();
    return set;
}

CurrentDataSet decodeCurrentDataSet(const std::vector<uint8_t>& data) {
    ByteReader reader = readerFor(data, "CURRENT_DATA_SET");
    CurrentDataSet set;
    set.stepsRemoved = reader.u16();
    set.offsetFromMasterNs = static_cast<double>(reader.i64()) / timeIntervalUnitsPerNs;
    set.meanPathDelayNs = static_cast<double>(reader.i64()) / timeIntervalUnitsPerNs;
    return set;
}

ParentDataSet decodeParentDataSet(const std::vector<uint8_t>& data) {
    ByteReader reader = readerFor(data, "PARENT_DATA_SET");
    ParentDataSet set;
    set.parentPort = readPortIdentity(reader);
    reader.skip(1 + 1 + 2 + 4);  // parentStats, reserved, observed variance and phase change rate
    set.grandmasterPriority1 = reader.u8();
    set.grandmasterQuality = readClockQuality(reader);
    set.grandmasterPriority2 = reader.u8();
    set.grandmasterIdentity = readClockIdentity(reader);
    return set;
}

PortDataSet decodePortDataSet(const std::vector<uint8_t>& data) {
    ByteReader reader = readerFor(data, "PORT_DATA_SET");
    PortDataSet set;
    set.portIdentity = readPortIdentity(reader);
    set.portState = reader.u8();
    reader.skip(1);  // logMinDelayReqInterval
    set.peerMeanPathDelayNs = static_cast<double>(reader.i64()) / timeIntervalUnitsPerNs;
    set.logAnnounceInterval = reader.i8();
    set.announceReceiptTimeout = reader.u8();
    set.logSyncInterval = reader.i8();
    set.delayMechanism = reader.u8();
    reader.skip(2);  // logMinPdelayReqInterval, versionNumber
    return set;
}

PortDataSetNp decodePortDataSetNp(const std::vector<uint8_t>& data) {
    ByteReader reader = readerFor(data, "PORT_DATA_SET_NP");
    PortDataSetNp set;
    set.neighborPropDelayThreshNs = reader.u32();
    set.asCapable = reader.i32() != 0;
    return set;
}

TimeProperties decodeTimeProperties(const std::vector<uint8_t>& data) {
    ByteReader reader = readerFor(data, "TIME_PROPERTIES_DATA_SET");
    TimeProperties properties;
    properties.currentUtcOffset = static_cast<int16_t>(reader.u16());
    properties.flags = reader.u8();
    properties.timeSource = reader.u8();
    return properties;
}

std::vector<uint8_t> encodeSynchronizationUncertain(uint8_t value) { return {value, 0}; }

uint8_t decodeSynchronizationUncertain(const std::vector<uint8_t>& data) {
    ByteReader reader = readerFor(data, "SYNCHRONIZATION_UNCERTAIN_NP");
    return reader.u8();
}

std::vector<uint8_t> encodeSubscribePortState(uint16_t durationSeconds) {
    std::vector<uint8_t> data(2 + eventBitmaskBytes, 0);
    data[0] = static_cast<uint8_t>(durationSeconds >> 8);
    data[1] = static_cast<uint8_t>(durationSeconds);
    data[2] = notifyPortStateBit;
    return data;
}

std::string formatClockIdentity(const ClockIdentity& id) {
    char text[24];
    std::snprintf(text, sizeof text, "%02x%02x%02x.%02x%02x.%02x%02x%02x", id[0], id[1], id[2],
                  id[3], id[4], id[5], id[6], id[7]);
    return text;
}

std::string portStateName(uint8_t portState) {
    const auto state = static_cast<PortState>(portState);
    if (state >= PortState::initializing && state <= PortState::slave)
        return ptpd::portStateName(state);
    return std::to_string(portState);
}

}  // namespace ptpd::linuxptp
