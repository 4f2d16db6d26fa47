// Hostile and broken peers against a served session: idle crowds, half
// messages, random bytes, huge announced strings, deep nesting and a storm
// of connections that close at once.  After each, a well-behaved daemon
// (this binary in a child role, using the real client functions) is still
// served, the process's descriptors and threads return to where they were,
// and the session stops within its bound and leaves nothing behind.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <thrift/TOutput.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "marlet/trsubproc_client.h"
#include "marlet/trsubproc_server.h"
#include "tests/common/child_check.h"
#include "tests/common/child_process.h"
#include "tests/common/process_figures.h"
#include "tests/common/syslog_capture.h"
#include "tests/fixtures/test_host/test_host.h"
#include "tests/rpc/raw_socket.h"
#include "tests/rpc/test_instance.h"
#include "tests/rpc/wire_bytes.h"

namespace {

using namespace std::chrono_literals;
using namespace rpctest;
using Clock = std::chrono::steady_clock;
using testhost::HostFunction;

// The stop waits at most 3 s; the slack absorbs a loaded machine, while a
// stop that waits for a peer instead of interrupting it ends far later.
constexpr auto stopBound = 3s + 2s;
// Connection threads end asynchronously after their peer is gone.
constexpr auto settleBound = 15s;

const char selectedMetaData[] = "{\"selected\":\"hostile-peers\"}";
constexpr int32_t serverStringLimit = 16 * 1024 * 1024;
constexpr int32_t nearTwoGiB = 0x7FFFFFF0;
const std::string noFields(1, '\0');

// ---------------------------------------------------------------- figures

struct ProcessFigures {
    int descriptors = 0;
    int threads = 0;
    bool operator==(const ProcessFigures& other) const {
        return descriptors == other.descriptors && threads == other.threads;
    }
};

// Children are left out: the well-behaved daemons come and go.
ProcessFigures currentFigures() {
    const testsupport::ProcessFigures figures = testsupport::currentFigures();
    return {figures.descriptors, figures.threads};
}

std::string describe(const ProcessFigures& figures) {
    return std::to_string(figures.descriptors) + " descriptors, " +
           std::to_string(figures.threads) + " threads";
}

// Polls until the figures equal expected; false after timeout, with the
// last figures read in *last.
bool settlesAt(const ProcessFigures& expected, ProcessFigures* last) {
    const auto deadline = Clock::now() + settleBound;
    for (;;) {
        *last = currentFigures();
        if (*last == expected) return true;
        if (Clock::now() > deadline) return false;
        std::this_thread::sleep_for(20ms);
    }
}

bool threadsReach(int threads) {
    const auto deadline = Clock::now() + settleBound;
    while (currentFigures().threads < threads) {
        if (Clock::now() > deadline) return false;
        std::this_thread::sleep_for(20ms);
    }
    return true;
}

// ------------------------------------------------------------------ bytes

std::string callHeader(const std::string& method) { return messageHeader(method, messageCall, 0); }

std::string metaDataCall(const std::string& text) {
    return callHeader("updateMetaData") + fieldHeader(wireString, 1) + stringBytes(text) + noFields;
}

// Thrift type codes the helpers do not name.
constexpr char wireMap = 13;
constexpr char wireSet = 14;
constexpr char wireList = 15;

std::string listHeader(char elementType, int32_t size) {
    return std::string(1, elementType) + i32Bytes(size);
}

// updateMetaData arguments whose unknown field 7 opens `levels` structs,
// one inside the other, followed by the text the call carries.
std::string nestedStructsCall(int levels, const std::string& text) {
    std::string bytes = callHeader("updateMetaData");
    for (int i = 0; i < levels; ++i) bytes += fieldHeader(wireStruct, 7);
    bytes += std::string(static_cast<size_t>(levels), '\0');
    return bytes + fieldHeader(wireString, 1) + stringBytes(text) + noFields;
}

std::string nestedListsCall(int levels) {
    std::string bytes = callHeader("updateMetaData") + std::string(1, wireList) + i16Bytes(7);
    for (int i = 1; i < levels; ++i) bytes += listHeader(wireList, 1);
    return bytes + listHeader(wireByte, 0) + noFields;
}

std::string nestedMapsCall(int levels) {
    std::string bytes = callHeader("updateMetaData") + std::string(1, wireMap) + i16Bytes(7);
    for (int i = 1; i < levels; ++i) bytes += std::string{wireByte, wireMap} + i32Bytes(1) + "k";
    return bytes + std::string{wireByte, wireByte} + i32Bytes(0) + noFields;
}

// Places where the server reads a length or a count from the peer, each
// announcing a string or a container far larger than what follows it.
struct HugeAnnouncement {
    const char* where;
    std::string bytes;
};

std::vector<HugeAnnouncement> hugeAnnouncements() {
    const std::string strictCall = i32Bytes(static_cast<int32_t>(0x80010001u));
    const std::string metaData = callHeader("updateMetaData");
    return {
        {"strict header's method name", strictCall + i32Bytes(nearTwoGiB) + "update"},
        {"old-style header's method name", i32Bytes(nearTwoGiB) + "updateMetaData"},
        {"updateMetaData text",
         metaData + fieldHeader(wireString, 1) + i32Bytes(nearTwoGiB) + "{\"gm\""},
        {"setTRQuality reason", callHeader("setTRQuality") + fieldHeader(wireByte, 1) + "\x09" +
                                    fieldHeader(wireString, 4) + i32Bytes(nearTwoGiB) + "locked"},
        {"skipped unknown field",
         metaData + fieldHeader(wireString, 9) + i32Bytes(nearTwoGiB) + "x"},
        {"one byte over the limit",
         metaData + fieldHeader(wireString, 1) + i32Bytes(serverStringLimit + 1) + "x"},
        // Counts whose product with the element size overflows an int.
        {"list of 2^30 i32", metaData + std::string{wireList, 0, 9} + listHeader(wireI32, 1 << 30)},
        {"set of 2^30 i64", metaData + std::string{wireSet, 0, 9} + listHeader(wireI64, 1 << 30)},
        {"map of 2^28 i64 to i64",
         metaData + std::string{wireMap, 0, 9, wireI64, wireI64} + i32Bytes(1 << 28)},
    };
}

// ---------------------------------------------------------- child roles

bool callFailed(const char* call, CallStatus& status) {
    if (status.record.code == 0) return false;
    std::printf("%s code=%d json=%s\n", call, static_cast<int>(status.record.code),
                status.details().c_str());
    return true;
}

int makeCalls(const std::string& tag) {
    int failures = 0;
    const int64_t nanos = std::stoll(tag);
    {
        CallStatus status;
        trsubprocClient_adjustTime(nanos, -nanos, status.get());
        failures += callFailed("adjustTime", status);
    }
    {
        CallStatus status;
        trsubprocClient_setTRQuality(9, 0x21, 0x22, INT16_MIN, "hostile peers", status.get());
        failures += callFailed("setTRQuality", status);
    }
    {
        CallStatus status;
        trsubprocClient_updateMetaData(("{\"peer\":" + tag + "}").c_str(), status.get());
        failures += callFailed("updateMetaData", status);
    }
    {
        CallStatus status;
        if (!trsubprocClient_isTrSelectedByZel(status.get())) {
            std::printf("isTrSelectedByZel answered false\n");
            ++failures;
        }
        failures += callFailed("isTrSelectedByZel", status);
    }
    {
        CallStatus status;
        char* text = trsubprocClient_getSelectedTRMetaData(status.get());
        if (text == nullptr || std::strcmp(text, selectedMetaData) != 0) {
            std::printf("getSelectedTRMetaData answered %s\n", text != nullptr ? text : "null");
            ++failures;
        }
        std::free(text);
        failures += callFailed("getSelectedTRMetaData", status);
    }
    return failures;
}

// The PTP daemon as it should behave: args are instID, rpcServerInst and a
// number that marks its calls.
MARLET_CHILD_ROLE(wellBehavedDaemon) {
    CHILD_CHECK(args.size() == 3);
    const int32_t connected = trsubprocClient_initialize(args[0].c_str(), args[1].c_str());
    if (connected != 0) std::printf("initialize returned %d\n", static_cast<int>(connected));
    std::fflush(stdout);
    CHILD_CHECK(connected == 0);
    const int failures = makeCalls(args[2]);
    trsubprocClient_finalize();
    std::fflush(stdout);
    CHILD_CHECK(failures == 0);
    return 0;
}

std::mutex thriftOutputMutex;
std::vector<std::string> thriftOutput;

void keepThriftOutput(const char* text) {
    std::lock_guard<std::mutex> lock(thriftOutputMutex);
    thriftOutput.push_back(text);
}

size_t thriftLinesContaining(const std::string& fragment) {
    std::lock_guard<std::mutex> lock(thriftOutputMutex);
    size_t count = 0;
    for (const std::string& line : thriftOutput) count += line.find(fragment) != std::string::npos;
    return count;
}

// Without a sanitizer's allocator the address space itself is bounded, so
// a string sized from the peer's announcement cannot be allocated.  Under
// a sanitizer the parent bounds single allocations through its options.
void boundAddressSpace() {
#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
    const rlim_t used = testsupport::addressSpaceBytes();
    const rlim_t allowance = 768ul << 20;
    const struct rlimit bound = {used + allowance, used + allowance};
    setrlimit(RLIMIT_AS, &bound);
#endif
}

bool refusedAtOnce(const TestInstance& instance, const HugeAnnouncement& huge) {
    RawSocket peer = RawSocket::connectTo(instance.socketName());
    if (!peer.valid() || !peer.send(huge.bytes)) {
        std::printf("%s: could not send\n", huge.where);
        return false;
    }
    if (peer.closedByPeer(3s)) return true;
    std::printf("%s: the server still waits for what was announced\n", huge.where);
    return false;
}

bool answers(const TestInstance& instance) {
    RawSocket peer = RawSocket::connectTo(instance.socketName());
    if (!peer.send(callHeader("isTrSelectedByZel") + noFields)) return false;
    WireMessage reply = receiveMessage(peer, 5s);
    return reply.complete && reply.type == messageReply;
}

bool waitForThriftLines(const std::string& fragment, size_t count) {
    const auto deadline = Clock::now() + 5s;
    while (thriftLinesContaining(fragment) < count) {
        if (Clock::now() > deadline) return false;
        std::this_thread::sleep_for(10ms);
    }
    return true;
}

// A host whose memory is bounded well below 2 GiB serves peers that each
// announce a huge string or container.  Exits 0 when every one was refused
// at once, nothing large was allocated, and the session still answers.
MARLET_CHILD_ROLE(hostFacingHugeAnnouncements) {
    boundAddressSpace();
    apache::thrift::GlobalOutput.setOutputFunction(keepThriftOutput);
    char slot = 0;
    const TestInstance instance = testInstance(&slot);
    CHILD_CHECK(trsubprocServer_startServer(instance.id, instance.number) == 0);
    const long peakBefore = static_cast<long>(testsupport::peakResidentBytes());
    int failures = 0;
    const std::vector<HugeAnnouncement> cases = hugeAnnouncements();
    for (const HugeAnnouncement& huge : cases) failures += !refusedAtOnce(instance, huge);
    if (!waitForThriftLines("Exceeded size limit", cases.size())) {
        std::printf("fewer size-limit refusals than peers\n");
        ++failures;
    }
    const long grownKilobytes =
        (static_cast<long>(testsupport::peakResidentBytes()) - peakBefore) / 1024;
    std::printf("peak resident memory grew by %ld KiB\n", grownKilobytes);
    if (grownKilobytes > 64 * 1024) ++failures;
    if (!answers(instance)) {
        std::printf("the session no longer answers\n");
        ++failures;
    }
    trsubprocServer_stopServer(instance.id);
    std::lock_guard<std::mutex> lock(thriftOutputMutex);
    for (const std::string& line : thriftOutput) std::printf("thrift: %s\n", line.c_str());
    std::fflush(stdout);
    CHILD_CHECK(failures == 0);
    return 0;
}

// A host whose allocations fail once a peer is connected: the text it
// announces, no longer than the limit, cannot be allocated.  Exits 0 when the
// peer alone is dropped and the session still answers.
MARLET_CHILD_ROLE(hostOutOfMemoryForAText) {
    char slot = 0;
    const TestInstance instance = testInstance(&slot);
    const int threadsBefore = currentFigures().threads;
    CHILD_CHECK(trsubprocServer_startServer(instance.id, instance.number) == 0);
    RawSocket peer = RawSocket::connectTo(instance.socketName());
    // The connection's thread must exist before memory runs out.
    CHILD_CHECK(peer.valid());
    CHILD_CHECK(threadsReach(threadsBefore + 2));
    const rlim_t used = testsupport::addressSpaceBytes();
    const struct rlimit exhausted = {used + (4ul << 20), RLIM_INFINITY};
    setrlimit(RLIMIT_AS, &exhausted);
    peer.send(callHeader("updateMetaData") + fieldHeader(wireString, 1) +
              i32Bytes(serverStringLimit) + "{");
    const bool dropped = peer.closedByPeer(3s);
    const struct rlimit unbounded = {RLIM_INFINITY, RLIM_INFINITY};
    setrlimit(RLIMIT_AS, &unbounded);
    int failures = 0;
    if (!dropped) {
        std::printf("the peer was not dropped\n");
        ++failures;
    }
    if (!answers(instance)) {
        std::printf("the session no longer answers\n");
        ++failures;
    }
    trsubprocServer_stopServer(instance.id);
    std::fflush(stdout);
    CHILD_CHECK(failures == 0);
    return 0;
}

// A sanitizer's options with one more option appended.
std::pair<std::string, std::string> withOption(const char* variable, const std::string& option) {
    const char* current = std::getenv(variable);
    std::string value = current != nullptr && *current != '\0' ? std::string(current) + ":" : "";
    return {variable, value + option};
}

// ---------------------------------------------------------------- fixture

void ignoreThriftOutput(const char*) {}

class HostilePeers : public ::testing::Test {
protected:
    void SetUp() override {
        testhost::reset();
        testhost::setSelected(true);
        testhost::setMetaData(std::string(selectedMetaData));
        testsupport::clearSyslog();
        // Every refused peer is reported there; the figures tell more.
        apache::thrift::GlobalOutput.setOutputFunction(ignoreThriftOutput);
        // ThreadSanitizer starts a thread of its own with the first one
        // the program starts; it belongs in the figures before the start.
        std::thread([] {}).join();
        beforeStart_ = currentFigures();
        ASSERT_EQ(trsubprocServer_startServer(instance_.id, instance_.number), 0);
        running_ = true;
        // The first connection's thread is in the figures as long as it
        // runs; the baseline is taken once a whole daemon has come and gone.
        expectDaemonServed();
        baseline_ = figuresWithOnlyTheServerThread();
    }

    void TearDown() override {
        if (running_) trsubprocServer_stopServer(instance_.id);
    }

    // A served session with no peer runs one thread: its server thread.
    ProcessFigures figuresWithOnlyTheServerThread() {
        const auto deadline = Clock::now() + settleBound;
        ProcessFigures now = currentFigures();
        while (now.threads != beforeStart_.threads + 1 && Clock::now() < deadline) {
            std::this_thread::sleep_for(20ms);
            now = currentFigures();
        }
        EXPECT_EQ(now.threads, beforeStart_.threads + 1) << describe(now);
        return now;
    }

    // A daemon makes every call and each reaches the host.
    void expectDaemonServed() {
        const std::string tag = std::to_string(++daemonRuns_ * 1000 + 7);
        testsupport::ChildResult daemon = testsupport::runChildRole(
            "wellBehavedDaemon", {instance_.instID(), instance_.rpcServerInst(), tag});
        EXPECT_EQ(daemon.exitStatus, 0) << daemon.output;
        EXPECT_TRUE(hostSawAdjustTime(std::stoll(tag))) << "daemon run " << tag;
        EXPECT_TRUE(hostSawMetaData("{\"peer\":" + tag + "}")) << "daemon run " << tag;
    }

    static bool hostSawAdjustTime(int64_t nanos) {
        for (const testhost::HostCall& call : testhost::callsOf(HostFunction::adjustTime)) {
            if (call.trNanos == nanos && call.tkNanos == -nanos) return true;
        }
        return false;
    }

    static bool hostSawMetaData(const std::string& text) {
        for (const testhost::HostCall& call : testhost::callsOf(HostFunction::updateMetaData)) {
            if (call.text == text) return true;
        }
        return false;
    }

    void expectBackAtBaseline() {
        ProcessFigures last;
        EXPECT_TRUE(settlesAt(baseline_, &last))
            << describe(last) << " against " << describe(baseline_) << " before the peers";
    }

    // The well-behaved daemon is served and the peers' traces are gone.
    void expectRecovered() {
        expectDaemonServed();
        expectBackAtBaseline();
    }

    void expectStopWithinBound() {
        const auto start = Clock::now();
        trsubprocServer_stopServer(instance_.id);
        const auto took = Clock::now() - start;
        running_ = false;
        EXPECT_LT(took, stopBound) << std::chrono::duration<double>(took).count() << " s";
        EXPECT_TRUE(testsupport::syslogLinesContaining("failed to stop").empty());
        EXPECT_TRUE(nameIsFree(instance_.socketName())) << "the session's name is still bound";
    }

    // Stopped, the session leaves no descriptor and no thread behind.
    void expectNothingLeft() {
        ProcessFigures last;
        EXPECT_TRUE(settlesAt(beforeStart_, &last))
            << describe(last) << " against " << describe(beforeStart_) << " before the start";
    }

    std::vector<RawSocket> connectPeers(int count) {
        std::vector<RawSocket> peers;
        for (int i = 0; i < count; ++i) {
            peers.push_back(RawSocket::connectTo(instance_.socketName()));
            EXPECT_TRUE(peers.back().valid()) << "peer " << i;
        }
        return peers;
    }

    char slot_ = 0;
    TestInstance instance_ = testInstance(&slot_);
    ProcessFigures beforeStart_;
    ProcessFigures baseline_;
    bool running_ = false;
    int daemonRuns_ = 0;
};

// ------------------------------------------------------------------ cases

TEST_F(HostilePeers, AHundredIdleConnectionsNeitherStarveADaemonNorHoldUpTheStop) {
    std::vector<RawSocket> idle = connectPeers(100);
    // Each is accepted and waited on by a thread of its own.
    EXPECT_TRUE(threadsReach(baseline_.threads + 100)) << describe(currentFigures());
    expectDaemonServed();
    idle.clear();
    expectRecovered();

    // A second crowd is still connected when the session stops.
    idle = connectPeers(100);
    EXPECT_TRUE(threadsReach(baseline_.threads + 100)) << describe(currentFigures());
    expectStopWithinBound();
    for (size_t i = 0; i < idle.size(); ++i) EXPECT_TRUE(idle[i].closedByPeer(5s)) << "peer " << i;
    idle.clear();
    expectNothingLeft();
}

// A whole updateMetaData call cut at every kind of boundary: inside the
// version word, the name's length, the name, after the header, inside the
// text's length, inside the text, and before the final stop byte.
std::vector<std::string> halfMessages() {
    const std::string header = callHeader("updateMetaData");
    const std::string whole = metaDataCall("{\"half\":\"never seen\"}");
    const size_t cuts[] = {
        1, 6, 12, header.size(), header.size() + 5, header.size() + 12, whole.size() - 1};
    std::vector<std::string> halves;
    for (size_t cut : cuts) halves.push_back(whole.substr(0, cut));
    return halves;
}

std::vector<RawSocket> sendHalves(const TestInstance& instance) {
    std::vector<RawSocket> peers;
    for (const std::string& half : halfMessages()) {
        peers.push_back(RawSocket::connectTo(instance.socketName()));
        EXPECT_TRUE(peers.back().send(half)) << half.size() << " bytes";
    }
    return peers;
}

TEST_F(HostilePeers, HalfMessagesThenSilenceKeepOnlyTheirOwnThreads) {
    std::vector<RawSocket> silent = sendHalves(instance_);
    const int peers = static_cast<int>(silent.size());
    EXPECT_TRUE(threadsReach(baseline_.threads + peers)) << describe(currentFigures());
    expectDaemonServed();
    silent.clear();
    expectRecovered();
    EXPECT_FALSE(hostSawMetaData("{\"half\":\"never seen\"}"));

    silent = sendHalves(instance_);
    EXPECT_TRUE(threadsReach(baseline_.threads + peers)) << describe(currentFigures());
    expectStopWithinBound();
    for (size_t i = 0; i < silent.size(); ++i) {
        EXPECT_TRUE(silent[i].closedByPeer(5s)) << "peer " << i;
    }
    silent.clear();
    expectNothingLeft();
    EXPECT_FALSE(hostSawMetaData("{\"half\":\"never seen\"}"));
}

// Random bytes from the first byte on, after a real call's header, or
// after a header and one field header of a random type.
std::string randomPeerBytes(std::mt19937& random, int peer) {
    static const char* const methods[] = {"adjustTime",        "setTRQuality",
                                          "updateMetaData",    "getSelectedTRMetaData",
                                          "isTrSelectedByZel", "foo"};
    std::string bytes;
    if (peer % 3 != 0) bytes = callHeader(methods[random() % 6]);
    if (peer % 3 == 2) {
        bytes +=
            fieldHeader(static_cast<WireType>(random() % 17), static_cast<int16_t>(random() % 6));
    }
    const size_t length = 1 + random() % 512;
    for (size_t i = 0; i < length; ++i) bytes.push_back(static_cast<char>(random()));
    return bytes;
}

TEST_F(HostilePeers, RandomBytesEndOnlyTheirOwnConnections) {
    std::mt19937 random(20261222);
    const int peers = 600;
    const auto deadline = Clock::now() + 120s;
    int sent = 0;
    for (; sent < peers && Clock::now() < deadline; ++sent) {
        RawSocket peer = RawSocket::connectTo(instance_.socketName());
        ASSERT_TRUE(peer.valid()) << "peer " << sent;
        peer.send(randomPeerBytes(random, sent));
        // Every fourth peer waits a moment, so that some answers and
        // refusals meet an open socket and others a closed one.
        if (sent % 4 == 0) peer.receive(20ms);
    }
    EXPECT_EQ(sent, peers) << "the peers ran out of time";
    expectRecovered();
    expectStopWithinBound();
    expectNothingLeft();
}

// The host runs in a child whose memory is bounded, so that a 2 GiB
// allocation, should the limit ever be lost, fails there and not on this
// machine.
TEST(HostilePeer, HugeAnnouncedStringsAndContainersAreRefusedWithoutBeingAllocated) {
    testsupport::ChildResult host =
        testsupport::runChildRole("hostFacingHugeAnnouncements", {},
                                  {withOption("ASAN_OPTIONS", "max_allocation_size_mb=512"),
                                   withOption("TSAN_OPTIONS", "max_allocation_size_mb=512")});
    EXPECT_EQ(host.exitStatus, 0) << host.output;
    EXPECT_NE(host.output.find("Exceeded size limit"), std::string::npos) << host.output;
}

// Bounding the address space is how the host runs out of memory here; a
// sanitizer's allocator reports a failed allocation instead of throwing.
TEST(HostilePeer, AnAllocationThatFailsWhileReadingDropsOnlyThatConnection) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "needs the plain allocator";
#endif
    testsupport::ChildResult host = testsupport::runChildRole("hostOutOfMemoryForAText");
    EXPECT_EQ(host.exitStatus, 0) << host.output;
}

TEST_F(HostilePeers, ATextOfExactlyTheLimitStillReachesTheHost) {
    const std::string text(static_cast<size_t>(serverStringLimit), 'm');
    RawSocket peer = RawSocket::connectTo(instance_.socketName());
    ASSERT_TRUE(peer.send(metaDataCall(text)));
    WireMessage reply = receiveMessage(peer, 20s);
    ASSERT_TRUE(reply.complete);
    EXPECT_EQ(reply.type, messageReply);
    std::vector<testhost::HostCall> calls = testhost::callsOf(HostFunction::updateMetaData);
    ASSERT_FALSE(calls.empty());
    EXPECT_EQ(calls.back().text.size(), text.size());
    EXPECT_TRUE(calls.back().text == text);
}

struct DeepRecord {
    const char* what;
    std::string bytes;
    bool answered;
};

TEST_F(HostilePeers, RecordsNestedPastTheDepthLimitAreRefused) {
    // The arguments record is the first level, so 63 structs inside it
    // reach the limit of 64 and one more passes it.
    const DeepRecord records[] = {
        {"63 structs", nestedStructsCall(63, "{\"depth\":63}"), true},
        {"64 structs", nestedStructsCall(64, "{\"depth\":64}"), false},
        {"1000 structs", nestedStructsCall(1000, "{\"depth\":1000}"), false},
        {"100 lists", nestedListsCall(100), false},
        {"100 maps", nestedMapsCall(100), false},
    };
    for (const DeepRecord& record : records) {
        RawSocket peer = RawSocket::connectTo(instance_.socketName());
        ASSERT_TRUE(peer.send(record.bytes)) << record.what;
        if (record.answered) {
            WireMessage reply = receiveMessage(peer, 5s);
            EXPECT_TRUE(reply.complete && reply.type == messageReply) << record.what;
        } else {
            EXPECT_TRUE(peer.closedByPeer(3s)) << record.what;
        }
    }
    EXPECT_TRUE(hostSawMetaData("{\"depth\":63}"));
    EXPECT_FALSE(hostSawMetaData("{\"depth\":64}"));
    EXPECT_FALSE(hostSawMetaData("{\"depth\":1000}"));
    expectRecovered();
    expectStopWithinBound();
    expectNothingLeft();
}

TEST_F(HostilePeers, TenThousandPeersThatCloseAtOnceLeaveNothingBehind) {
    const int peers = 10000;
    const auto deadline = Clock::now() + 180s;
    int closed = 0;
    for (; closed < peers && Clock::now() < deadline; ++closed) {
        RawSocket peer = RawSocket::connectTo(instance_.socketName());
        ASSERT_TRUE(peer.valid()) << "peer " << closed;
    }
    EXPECT_EQ(closed, peers) << "the peers ran out of time";
    expectRecovered();
    expectStopWithinBound();
    expectNothingLeft();
}

}  // namespace
