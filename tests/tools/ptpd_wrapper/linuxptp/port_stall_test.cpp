// The stalls a port falls into without a word from ptp4l, as tables of polls
// against an injected clock: each row is one poll, with what should be said.
#include "tools/ptpd_wrapper/linuxptp/port_stall.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using namespace ptpd::linuxptp;
using std::chrono::milliseconds;

constexpr uint8_t listening = 4, uncalibrated = 8, slave = 9, master = 6;
constexpr uint8_t e2e = 1, p2p = 2;

struct Poll {
    const char* what;
    int atMs;
    uint8_t portState;
    uint8_t delayMechanism;
    double peerDelayNs;
    bool asCapable;
    const char* said;     // nullptr: nothing new to say
    const char* current;  // the stall standing after the poll
};

const char* const peerStall =
    "peer delay 1512 ns is above neighborPropDelayThresh 800 ns: the port will not synchronize; "
    "raise the threshold for this link";
const char* const noMaster = "no master heard on eth0 in 6 s";

// ieee8021as: a port with follow_up_info, for which ptp4l asks asCapable.
void run(const std::vector<Poll>& polls, bool withPortNp = true, bool ieee8021as = true) {
    PortStall stall("eth0", ieee8021as);
    const PortStall::Clock::time_point start{};
    for (const Poll& poll : polls) {
        SCOPED_TRACE(poll.what);
        PortDataSet port;
        port.portState = poll.portState;
        port.delayMechanism = poll.delayMechanism;
        port.peerMeanPathDelayNs = poll.peerDelayNs;
        port.announceReceiptTimeout = 3;
        port.logAnnounceInterval = 0;
        std::optional<PortDataSetNp> portNp;
        if (withPortNp) portNp = PortDataSetNp{800, poll.asCapable};
        std::optional<std::string> said =
            stall.observe(port, portNp, start + milliseconds(poll.atMs));
        if (poll.said) {
            EXPECT_EQ(said.value_or("(nothing)"), poll.said);
        } else {
            EXPECT_FALSE(said) << *said;
        }
        EXPECT_EQ(stall.current(), poll.current);
    }
}

TEST(PortStall, APeerDelayAboveTheThresholdIsSaidOnceWithBothValuesAndClearsWhenCapable) {
    run({
        {"start: no peer delay yet", 0, listening, p2p, 0, false, nullptr, ""},
        {"above, not capable", 500, listening, p2p, 1512.4, false, nullptr, ""},
        {"still above, not yet confirmed", 2000, listening, p2p, 1490, false, nullptr, ""},
        {"confirmed after 2 s: said with the first values", 2500, listening, p2p, 1512, false,
         peerStall, peerStall},
        {"another value: the text stays, nothing said", 3000, listening, p2p, 1611, false, nullptr,
         peerStall},
        {"past the announce bound: the peer delay is still the cause", 7000, listening, p2p, 1500,
         false, nullptr, peerStall},
        {"below: capable again", 8000, listening, p2p, 700, true, nullptr, ""},
        {"above again", 10000, listening, p2p, 1512, false, nullptr, ""},
        {"confirmed, but not said twice before the port measured", 12000, listening, p2p, 1512,
         false, nullptr, peerStall},
        {"the port measures", 13000, uncalibrated, p2p, 700, true, nullptr, ""},
        {"slave", 14000, slave, p2p, 700, true, nullptr, ""},
        {"above once more", 15000, listening, p2p, 1512, false, nullptr, ""},
        {"said again after the port had measured", 17000, listening, p2p, 1512, false, peerStall,
         peerStall},
    });
}

TEST(PortStall, ACapablePortOrEndToEndDelayIsNoPeerDelayStall) {
    run({
        {"above but capable", 0, slave, p2p, 1512, true, nullptr, ""},
        {"still capable", 5000, slave, p2p, 1512, true, nullptr, ""},
        {"end to end reports no peer delay", 6000, slave, e2e, 0, false, nullptr, ""},
        {"end to end, ever so long", 20000, slave, e2e, 0, false, nullptr, ""},
    });
}

TEST(PortStall, NoMasterWithinTheLongestAnnounceTimeOutIsSaidOnce) {
    // announceReceiptTimeout 3, one Announce a second: ptp4l's time-out is
    // 3 to 4 s, and a master heard by then is selected 2 Announces later.
    run({
        {"listening", 0, listening, e2e, 0, false, nullptr, ""},
        {"within the bound", 5999, listening, e2e, 0, false, nullptr, ""},
        {"past it", 6000, listening, e2e, 0, false, noMaster, noMaster},
        {"still nothing: not said again", 9000, listening, e2e, 0, false, nullptr, noMaster},
        {"a master heard", 9500, uncalibrated, e2e, 0, false, nullptr, ""},
        {"slave", 10000, slave, e2e, 0, false, nullptr, ""},
        {"master lost: listening anew", 20000, listening, e2e, 0, false, nullptr, ""},
        {"within the bound again", 25000, listening, e2e, 0, false, nullptr, ""},
        {"past it again: said again", 26000, listening, e2e, 0, false, noMaster, noMaster},
        {"the port becomes master itself", 27000, master, e2e, 0, false, nullptr, ""},
    });
}

// Such a port ignores Announces: no master heard is no news then.
TEST(PortStall, ANotCapable8021asPortIsNotSaidToHearNoMaster) {
    run({{"listening, no peer delay yet", 0, listening, p2p, 0, false, nullptr, ""},
         {"long past the announce bound", 20000, listening, p2p, 0, false, nullptr, ""},
         {"capable at last", 21000, listening, p2p, 700, true, nullptr, ""},
         {"within the bound from there", 26999, listening, p2p, 700, true, nullptr, ""},
         {"past it from there", 27000, listening, p2p, 700, true, noMaster, noMaster}});
}

// ptp4l enforces neither asCapable nor the threshold on other ports.
TEST(PortStall, OnAPortThatIsNot8021asOnlyTheMissingMasterIsNamed) {
    run({{"listening, peer delay above, not capable", 0, listening, p2p, 1512, false, nullptr, ""},
         {"past the peer-delay confirmation", 3000, listening, p2p, 1512, false, nullptr, ""},
         {"past the announce bound", 6000, listening, p2p, 1512, false, noMaster, noMaster}},
        true, false);
}

TEST(PortStall, WithoutPortDataSetNpOnlyTheMissingMasterIsNamed) {
    run({{"listening, peer delay above", 0, listening, p2p, 1512, false, nullptr, ""},
         {"past the peer-delay confirmation", 3000, listening, p2p, 1512, false, nullptr, ""},
         {"past the announce bound", 6000, listening, p2p, 1512, false, noMaster, noMaster}},
        false);
}

TEST(PortStall, TheAnnounceBoundFollowsTheIntervalAndTimeOut) {
    const struct {
        uint8_t timeout;
        int8_t logInterval;
        int boundMs;
    } cases[] = {{3, 0, 6000}, {3, 1, 12000}, {6, 1, 18000}, {2, -3, 625}, {255, 7, 258 * 128000}};
    for (const auto& c : cases) {
        EXPECT_EQ(noMasterBound(c.timeout, c.logInterval).count(), c.boundMs)
            << int(c.timeout) << " x 2^" << int(c.logInterval);
    }
}

TEST(PortDataSetNp, DecodesThresholdAndCapability) {
    EXPECT_EQ(decodePortDataSetNp({0, 0, 3, 0x20, 0, 0, 0, 1}).neighborPropDelayThreshNs, 800u);
    EXPECT_TRUE(decodePortDataSetNp({0, 0, 3, 0x20, 0, 0, 0, 1}).asCapable);
    EXPECT_FALSE(decodePortDataSetNp({0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0}).asCapable);
    EXPECT_EQ(decodePortDataSetNp({0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0}).neighborPropDelayThreshNs,
              0xFFFFFFFFu);
    EXPECT_THROW(decodePortDataSetNp({0, 0, 3, 0x20, 0, 0, 0}), std::exception);
}

}  // namespace
