// The data sets ptp4l reports through management messages, decoded from a
// reply's dataField, and the dataFields of the two SETs the engine sends.
#ifndef MARLET_TOOLS_PTPD_WRAPPER_LINUXPTP_MANAGEMENT_DATASETS_H
#define MARLET_TOOLS_PTPD_WRAPPER_LINUXPTP_MANAGEMENT_DATASETS_H

#include <cstdint>
#include <string>
#include <vector>

#include "tools/ptpd_wrapper/linuxptp/management_message.h"

namespace ptpd::linuxptp {

struct ClockQuality {
    uint8_t clockClass = 0;
    uint8_t clockAccuracy = 0;
    uint16_t offsetScaledLogVariance = 0;
};

struct DefaultDataSet {
    bool twoStep = false;
    bool slaveOnly = false;
    uint16_t numberPorts = 0;
    uint8_t priority1 = 0;
    ClockQuality quality;
    uint8_t priority2 = 0;
    ClockIdentity clockIdentity{};
    uint8_t domainNumber = 0;
};

struct CurrentDataSet {
    uint16_t stepsRemoved = 0;
    double offsetFromMasterNs = 0;  // TimeInterval fields are 2^-16 ns
    double meanPathDelayNs = 0;
};

struct ParentDataSet {
    PortIdentity parentPort;
    uint8_t grandmasterPriority1 = 0;
    ClockQuality grandmasterQuality;
    uint8_t grandmasterPriority2 = 0;
    ClockIdentity grandmasterIdentity{};
};

struct PortDataSet {
    PortIdentity portIdentity;
    uint8_t portState = 0;  // IEEE 1588 numbering: 9 is SLAVE
    int8_t logAnnounceInterval = 0;
    uint8_t announceReceiptTimeout = 0;
    int8_t logSyncInterval = 0;
    uint8_t delayMechanism = 0;      // 1 end to end, 2 peer to peer
    double peerMeanPathDelayNs = 0;  // measured by peer delay; 0 before, or end to end
};

// linuxptp's PORT_DATA_SET_NP: what decides whether an 802.1AS port may
// synchronize at all.
struct PortDataSetNp {
    uint32_t neighborPropDelayThreshNs = 0;  // a larger peer delay makes the port not capable
    bool asCapable = false;
};

// TIME_PROPERTIES_DATA_SET: what the grandmaster announces about its time.
// The flags are the announce's flagField[1].
struct TimeProperties {
    int16_t currentUtcOffset = 0;
    uint8_t flags = 0;
    uint8_t timeSource = 0;

    bool leap61() const { return flags & 0x01; }  // the day's last minute has 61 s
    bool leap59() const { return flags & 0x02; }  // the day's last minute has 59 s
    bool utcOffsetValid() const { return flags & 0x04; }
    bool ptpTimescale() const { return flags & 0x08; }
    bool timeTraceable() const { return flags & 0x10; }
    bool frequencyTraceable() const { return flags & 0x20; }
};

DefaultDataSet decodeDefaultDataSet(const std::vector<uint8_t>& data);
CurrentDataSet decodeCurrentDataSet(const std::vector<uint8_t>& data);
ParentDataSet decodeParentDataSet(const std::vector<uint8_t>& data);
PortDataSet decodePortDataSet(const std::vector<uint8_t>& data);
PortDataSetNp decodePortDataSetNp(const std::vector<uint8_t>& data);
TimeProperties decodeTimeProperties(const std::vector<uint8_t>& data);

// SYNCHRONIZATION_UNCERTAIN_NP: 0 false, 1 true, 0xFF "don't care".
std::vector<uint8_t> encodeSynchronizationUncertain(uint8_t value);
uint8_t decodeSynchronizationUncertain(const std::vector<uint8_t>& data);

// SUBSCRIBE_EVENTS_NP asking for port-state notifications for durationSeconds.
std::vector<uint8_t> encodeSubscribePortState(uint16_t durationSeconds);

// linuxptp's spelling of a clock identity: "f2bcf0.fffe.1d7e37".
std::string formatClockIdentity(const ClockIdentity& identity);
// IEEE 1588 name of a port state number ("SLAVE"), or the number as text.
std::string portStateName(uint8_t portState);

}  // namespace ptpd::linuxptp

#endif
