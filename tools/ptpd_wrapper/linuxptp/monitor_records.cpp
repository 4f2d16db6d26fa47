// Taking ptp4l's slave event monitor messages apart.
#include "tools/ptpd_wrapper/linuxptp/monitor_records.h"

#include <algorithm>

#include "tools/ptpd_wrapper/linuxptp/byte_reader.h"

namespace ptpd::linuxptp {

namespace {

// Decodes a signaling message into records. decodeMonitorMessage checks the header and walks the
// TLVs, and readRecords splits each TLV of a known type into fixed-size records that share the one
// source port at its start.
constexpr uint8_t signalingType = 0x0C;
constexpr size_t headerSize = 34;
constexpr size_t targetPortSize = 10;
// Sequence id 2, timestamp 10, correction 8, rate offset 4, timestamp 10. A delay record lacks the
// rate offset, hence 30.
constexpr size_t syncRecordSize = 34;
constexpr size_t delayRecordSize = 30;
constexpr int64_t nanosecondsPerSecond = 1'000'000'000;

PortIdentity readPortIdentity(ByteReader& reader) {
    PortIdentity identity;
    const uint8_t* clock = reader.bytes(identity.clock.size());
    std::copy(clock, clock + identity.clock.size(), identity.clock.begin());
    identity.port = reader.u16();
    return identity;
}

// A PTP Timestamp: 48-bit seconds, 32-bit nanoseconds.
int64_t readTimestampNs(ByteReader& reader) {
    const uint64_t high = reader.u16();
    // The upper 16 bits of the seconds come first on the wire. 2 s and 5 ns give 2000000005.
    const uint64_t seconds = (high << 32) | reader.u32();
    const uint32_t nanoseconds = reader.u32();
    return static_cast<int64_t>(seconds) * nanosecondsPerSecond + nanoseconds;
}

// A TimeInterval (2^-16 ns) as ptp4l turns it into nanoseconds: the
// fraction dropped toward minus infinity.
int64_t readCorrectionNs(ByteReader& reader) { return reader.i64() >> 16; }

void readRecords(ByteReader& tlv, MonitorRecord::Kind kind, std::vector<MonitorRecord>& records) {
    const PortIdentity source = readPortIdentity(tlv);
    const size_t size = kind == MonitorRecord::Kind::sync ? syncRecordSize : delayRecordSize;
    while (tlv.remaining() >= size) {
        MonitorRecord record;
        record.kind = kind;
        record.source = source;
        record.sequenceId = tlv.u16();
        if (kind == MonitorRecord::Kind::sync) {
            record.remoteNs = readTimestampNs(tlv);
            record.correctionNs = readCorrectionNs(tlv);
            tlv.skip(4);  // scaledCumulativeRateOffset
            record.localNs = readTimestampNs(tlv);
        } else {
            // A delay record has the local timestamp first, the reverse of a sync record, so the
            // two branches must keep their own read order.
            record.localNs = readTimestampNs(tlv);
            record.correctionNs = readCorrectionNs(tlv);
            record.remoteNs = readTimestampNs(tlv);
        }
        records.push_back(record);
    }
    // Leftover bytes reject the whole message: the exception also discards the records decoded
    // before them.
    if (tlv.remaining() != 0) throw MessageFormatError("monitor record is truncated");
}

}  // namespace

std::vector<MonitorRecord> decodeMonitorMessage(const uint8_t* bytes, size_t size) {
    ByteReader reader(bytes, size, "monitor message");
    const uint8_t type = reader.u8() & 0x0F;
    if (type != signalingType) {
        throw MessageFormatError("monitor message has messageType " + std::to_string(type) +
                                 ", not signaling");
    }
    reader.skip(1);
    const uint16_t length = reader.u16();
    // At least 34 + 10 = 44 bytes. Exactly 44 is accepted and gives an empty result.
    if (length < headerSize + targetPortSize || length > size) {
        throw MessageFormatError("monitor message has messageLength " + std::to_string(length) +
                                 " in " + std::to_string(size) + " bytes");
    }
    // Four header bytes are already read, so this skips 30 + 10 and leaves the offset at 44, the
    // first TLV.
    reader.skip(headerSize - 4 + targetPortSize);
    ByteReader body(bytes + reader.offset(), length - reader.offset(), "monitor TLV");
    std::vector<MonitorRecord> records;
    while (body.remaining() > 0) {
        const uint16_t tlvType = body.u16();
        const uint16_t tlvLength = body.u16();
        // Takes the TLV's bytes before its type is looked at, so that an unknown type is passed
        // over and the loop goes on at the next TLV.
        ByteReader tlv(body.bytes(tlvLength), tlvLength, "monitor TLV");
        if (tlvType == monitorTlv::slaveRxSyncTimingData) {
            readRecords(tlv, MonitorRecord::Kind::sync, records);
        } else if (tlvType == monitorTlv::slaveDelayTimingDataNp) {
            readRecords(tlv, MonitorRecord::Kind::delay, records);
        }
    }
    return records;
}

}  // namespace ptpd::linuxptp
