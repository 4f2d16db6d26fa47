// Management messages: the requests we send, and ptp4l's recorded replies
// taken apart, including cut and damaged ones.
#include "tools/ptpd_wrapper/linuxptp/management_message.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/tools/ptpd_wrapper/linuxptp/fixtures.h"
#include "tools/ptpd_wrapper/linuxptp/management_datasets.h"

namespace {

using namespace ptpd::linuxptp;
using linuxptptest::loadFixture;

// The bytes are held in a local while they are decoded, and the reply is returned by value. A
// MessageFormatError is not caught, so a recording that does not decode fails its test.
ManagementReply decodeFixture(const std::string& name) {
    std::vector<uint8_t> bytes = loadFixture(name);
    return decodeManagementReply(bytes.data(), bytes.size());
}

// Returns the refusal's text, or an empty string when the bytes decode. Tests use it both ways: to
// look for a message and, through empty(), to tell accepted from refused.
std::string errorOf(const std::vector<uint8_t>& bytes) {
    try {
        decodeManagementReply(bytes.data(), bytes.size());
    } catch (const MessageFormatError& error) {
        return error.what();
    }
    return "";
}

// The two clocks in the recordings. The sixth bytes onward differ only at the end, so a decoder
// that mixed up parent and own identity would be caught by the whole comparison.
const ClockIdentity masterIdentity = {0xaa, 0xbb, 0xcc, 0xff, 0xfe, 0x00, 0x00, 0x01};
const ClockIdentity slaveIdentity = {0x11, 0x22, 0x33, 0xff, 0xfe, 0x00, 0x00, 0x02};

TEST(ManagementRequest, GetIsAddressedToEveryPortWithoutHops) {
    ManagementRequest request;
    request.id = managementId::portDataSet;
    request.sequenceId = 0x1234;
    request.source.clock = slaveIdentity;
    request.source.port = 7;
    std::vector<uint8_t> bytes = encodeManagementRequest(request);
    // The complete datagram, compared byte for byte. The length 0x0036 is 54: 20 bytes up to the
    // source, 10 of source, 4 for sequence and control, 10 of target, 4 for hops and action, 6 of
    // TLV. The TLV's own length is 2, the id alone.
    const std::vector<uint8_t> expected = {
        0x0d, 0x02, 0x00, 0x36, 0,    0,    0,    0,    0,    0,
        0,    0,    0,    0,    0,    0,    0,    0,    0,    0,     // header
        0x11, 0x22, 0x33, 0xff, 0xfe, 0x00, 0x00, 0x02, 0x00, 0x07,  // source
        0x12, 0x34, 0x04, 0x7f,                                      // seq, control
        0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff,  // target
        0x00, 0x00, 0x00, 0x00,                                      // hops, GET
        0x00, 0x01, 0x00, 0x02, 0x20, 0x04};                         // TLV
    EXPECT_EQ(bytes, expected);
}

// ptp4l drops management messages whose transportSpecific differs from
// its port's (gPTP: 1) and those of another domain.
TEST(ManagementRequest, HeaderCarriesTransportSpecificAndDomain) {
    const struct {
        // The first byte packs transportSpecific into its high four bits above the message type
        // 0xd: 1 gives 0x1d and 15, the largest that fits, gives 0xfd. The domain has byte 4 to
        // itself, so 24 leaves the first byte at 0x0d.
        uint8_t transportSpecific, domainNumber, firstByte;
    } cases[] = {{0, 0, 0x0d}, {1, 0, 0x1d}, {0, 24, 0x0d}, {15, 127, 0xfd}};
    for (const auto& c : cases) {
        ManagementRequest request;
        request.id = managementId::portDataSet;
        request.header = {c.transportSpecific, c.domainNumber};
        std::vector<uint8_t> bytes = encodeManagementRequest(request);
        EXPECT_EQ(bytes[0], c.firstByte) << int(c.transportSpecific);
        EXPECT_EQ(bytes[1], 0x02);
        EXPECT_EQ(bytes[4], c.domainNumber);
        // The message type still reads as management.
        EXPECT_EQ(decodeManagementReply(bytes.data(), bytes.size()).id, managementId::portDataSet);
    }
}

TEST(ManagementRequest, SetCarriesDataPaddedToEvenLength) {
    ManagementRequest request;
    request.action = ManagementAction::set;
    request.id = managementId::synchronizationUncertainNp;
    // An odd length on purpose: one data byte must be followed by one of padding, which takes the
    // message from 54 bytes to 56.
    request.data = {0x00};
    std::vector<uint8_t> bytes = encodeManagementRequest(request);
    ASSERT_EQ(bytes.size(), 56u);
    EXPECT_EQ(bytes[3], 56);
    EXPECT_EQ(bytes[46], 1);                   // SET
    // The padding counts in the TLV's length: 2 for the id, 1 for the data, 1 for the pad.
    EXPECT_EQ(bytes[50] << 8 | bytes[51], 4);  // lengthField: id + 2 data bytes
    // A decoded request reads back as what was encoded.
    ManagementReply back = decodeManagementReply(bytes.data(), bytes.size());
    EXPECT_EQ(back.action, ManagementAction::set);
    EXPECT_EQ(back.id, managementId::synchronizationUncertainNp);
    // Two bytes come back for the one given, since the length field covers the pad and the decoder
    // cannot tell it from data.
    EXPECT_EQ(back.data, (std::vector<uint8_t>{0, 0}));
}

TEST(RecordedReply, PortDataSetOfASlave) {
    ManagementReply reply = decodeFixture("port_data_set.hex");
    EXPECT_EQ(reply.action, ManagementAction::response);
    EXPECT_EQ(reply.id, managementId::portDataSet);
    EXPECT_EQ(reply.sequenceId, 1);
    EXPECT_FALSE(reply.isError);
    PortDataSet port = decodePortDataSet(reply.data);
    EXPECT_EQ(port.portIdentity.clock, slaveIdentity);
    // The identity is the clock plus a port number, and a clock with a single port numbers it 1.
    EXPECT_EQ(port.portIdentity.port, 1);
    EXPECT_EQ(port.portState, 9);
    // A base-2 logarithm: 1 stands for an Announce every 2 s, and with the receipt time-out of 3
    // below for 6 s of silence. The Sync interval of 0 means one a second.
    EXPECT_EQ(port.logAnnounceInterval, 1);
    EXPECT_EQ(port.announceReceiptTimeout, 3);
    EXPECT_EQ(port.logSyncInterval, 0);
    EXPECT_EQ(port.delayMechanism, 1);
}

TEST(RecordedReply, ParentDataSetNamesTheMasterAndItsQuality) {
    ParentDataSet parent = decodeParentDataSet(decodeFixture("parent_data_set.hex").data);
    EXPECT_EQ(parent.parentPort.clock, masterIdentity);
    EXPECT_EQ(parent.grandmasterIdentity, masterIdentity);
    // Priority 1 differs from priority 2 here, so swapping the two fields would show.
    EXPECT_EQ(parent.grandmasterPriority1, 77);
    EXPECT_EQ(parent.grandmasterPriority2, 128);
    EXPECT_EQ(parent.grandmasterQuality.clockClass, 13);
    EXPECT_EQ(parent.grandmasterQuality.clockAccuracy, 0x22);
    EXPECT_EQ(parent.grandmasterQuality.offsetScaledLogVariance, 0x4e5d);
    // The text form groups the eight bytes as three, two and three, in hexadecimal with leading
    // zeros kept.
    EXPECT_EQ(formatClockIdentity(parent.grandmasterIdentity), "aabbcc.fffe.000001");
}

TEST(RecordedReply, DefaultDataSetOfASlaveOnlyClock) {
    DefaultDataSet own = decodeDefaultDataSet(decodeFixture("default_data_set.hex").data);
    // twoStep and slaveOnly are two bits of one flags byte, and both are set in this recording.
    EXPECT_TRUE(own.twoStep);
    EXPECT_TRUE(own.slaveOnly);
    EXPECT_EQ(own.numberPorts, 1);
    EXPECT_EQ(own.priority1, 128);
    EXPECT_EQ(own.quality.clockClass, 255);
    EXPECT_EQ(own.quality.clockAccuracy, 0xfe);
    EXPECT_EQ(own.quality.offsetScaledLogVariance, 0xffff);
    EXPECT_EQ(own.clockIdentity, slaveIdentity);
    EXPECT_EQ(own.domainNumber, 0);
}

TEST(RecordedReply, CurrentDataSetOfASlave) {
    CurrentDataSet current = decodeCurrentDataSet(decodeFixture("current_data_set.hex").data);
    EXPECT_EQ(current.stepsRemoved, 1);
    // The wire holds a signed count of 2^-16 ns. The negative value shows that the sign survives,
    // and whole nanoseconds of this size are exact in a double.
    EXPECT_DOUBLE_EQ(current.offsetFromMasterNs, -325.0);
    EXPECT_DOUBLE_EQ(current.meanPathDelayNs, 2471.0);
}

TEST(RecordedReply, SetRepliesEchoTheNewValues) {
    ManagementReply uncertain = decodeFixture("synchronization_uncertain_np.hex");
    EXPECT_EQ(uncertain.id, managementId::synchronizationUncertainNp);
    EXPECT_EQ(decodeSynchronizationUncertain(uncertain.data), 0);
    ManagementReply subscribe = decodeFixture("subscribe_events_np.hex");
    EXPECT_EQ(subscribe.id, managementId::subscribeEventsNp);
    // The reply repeats the subscription as it was sent, so the encoder's output serves as the
    // expected data.
    EXPECT_EQ(subscribe.data, encodeSubscribePortState(60));
}

TEST(RecordedReply, ErrorStatusCarriesTheErrorAndTheAskedId) {
    ManagementReply reply = decodeFixture("error_no_such_id.hex");
    EXPECT_TRUE(reply.isError);
    EXPECT_EQ(reply.errorId, managementError::noSuchId);
    // In an error status the first id is the error's and the asked id follows it. The decoder puts
    // the asked one in id, so a caller can match a refusal to its request just as it would an
    // answer.
    EXPECT_EQ(reply.id, 0x7777);
    EXPECT_TRUE(reply.data.empty());
    EXPECT_EQ(managementErrorName(reply.errorId), "NO_SUCH_ID");
}

TEST(DamagedReply, TruncatedDatagramIsRefusedClearly) {
    // The header promises 80 bytes and 60 are there. The message gives both numbers.
    EXPECT_NE(errorOf(loadFixture("port_data_set_truncated.hex"))
                  .find("management message is truncated: length field 80, 60 byte(s) received"),
              std::string::npos);
}

TEST(DamagedReply, TlvLongerThanTheMessageIsRefusedClearly) {
    // Here the TLV's own length field is what reaches past the end, so it needs a check separate
    // from the one on the header's length.
    EXPECT_NE(errorOf(loadFixture("port_data_set_bad_tlv_length.hex"))
                  .find("management TLV is truncated: length field 124"),
              std::string::npos);
}

TEST(DamagedReply, DataSetTooShortForItsFieldsIsRefusedClearly) {
    // The message is well formed and decodes; only its 8 bytes of data are too few.
    // CURRENT_DATA_SET alone takes 18, two of steps and two 8-byte intervals, so each data set
    // decoder has to check the length for itself.
    ManagementReply reply = decodeFixture("time_status_np_short_data.hex");
    ASSERT_EQ(reply.data.size(), 8u);
    try {
        decodeCurrentDataSet(reply.data);
        ADD_FAILURE() << "short CURRENT_DATA_SET accepted";
    } catch (const MessageFormatError& error) {
        EXPECT_NE(std::string(error.what()).find("CURRENT_DATA_SET is truncated"),
                  std::string::npos)
            << error.what();
    }
    EXPECT_THROW(decodePortDataSet(reply.data), MessageFormatError);
    EXPECT_THROW(decodeParentDataSet(reply.data), MessageFormatError);
    EXPECT_THROW(decodeDefaultDataSet(reply.data), MessageFormatError);
}

TEST(DamagedReply, WrongMessageTypeOrVersionIsRefused) {
    // Each damaged message starts from a fresh copy of a good reply with one byte changed, so a
    // refusal can only be due to that byte.
    std::vector<uint8_t> announce = loadFixture("port_data_set.hex");
    // The low four bits are the message type: 0xb is an Announce, reported as 11.
    announce[0] = 0x0b;
    EXPECT_NE(errorOf(announce).find("not a management message (message type 11)"),
              std::string::npos);
    std::vector<uint8_t> version1 = loadFixture("port_data_set.hex");
    version1[1] = 0x01;
    EXPECT_NE(errorOf(version1).find("unsupported PTP version 1"), std::string::npos);
    std::vector<uint8_t> otherTlv = loadFixture("port_data_set.hex");
    // Low byte of the TLV type in bytes 48 and 49, where a management TLV has 1.
    otherTlv[49] = 0x03;
    EXPECT_NE(errorOf(otherTlv).find("TLV type 3"), std::string::npos);
}

// Every cut of every recorded reply either decodes or is refused; none reads
// past the bytes it was given (the sanitizer builds check the reads).
TEST(DamagedReply, EveryPrefixOfEveryReplyIsHandled) {
    for (const char* name : {"port_data_set.hex", "parent_data_set.hex", "default_data_set.hex",
                             "current_data_set.hex", "time_status_np.hex", "error_no_such_id.hex",
                             "subscribe_events_np.hex"}) {
        std::vector<uint8_t> bytes = loadFixture(name);
        // Starts at 0, where the decoder is given a length of nothing and a pointer that may be
        // null, and stops one byte short of the whole.
        for (size_t length = 0; length < bytes.size(); ++length) {
            // Each prefix is copied into a vector of its own, so a read past its length leaves the
            // allocation instead of landing in the rest of the recording.
            std::vector<uint8_t> cut(bytes.begin(), bytes.begin() + static_cast<long>(length));
            EXPECT_FALSE(errorOf(cut).empty()) << name << " cut to " << length;
        }
        // The uncut reply has to decode, or the refusals above would prove nothing about the cuts.
        EXPECT_TRUE(errorOf(bytes).empty()) << name;
    }
}

}  // namespace
