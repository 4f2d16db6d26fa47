// The bare listen of the session figure must bind exactly the name a
// session binds, and the raw ping-pong's helpers must move whole messages.
#include "bench/harness/abstract_socket.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <thread>

#include "rpc/socket_name.h"

namespace bench {
namespace {

TEST(AbstractSocket, SessionPathIsTheSessionsOwnName) {
    struct Case {
        unsigned long id;
        int32_t instance;
    };
    const Case cases[] = {{0x55d0c0a81e40UL, 12}, {0x1UL, 0}, {0xffffffffffffffffUL, -7}};
    for (const Case& c : cases) {
        const void* id = reinterpret_cast<const void*>(c.id);
        EXPECT_EQ(sessionPath(id, c.instance),
                  rpc::socketPathField(rpc::rpcSocketName(id, c.instance)))
            << std::hex << c.id << " " << std::dec << c.instance;
    }
}

std::string uniqueName(const char* test) {
    return "marletBenchTest_" + std::to_string(getpid()) + "_" + test;
}

TEST(AbstractSocket, MessagesArriveWholeAndANameInUseIsRefused) {
    const std::string path = abstractPath(uniqueName("echo"));
    const int listening = listenAt(path);
    ASSERT_GE(listening, 0) << errno;
    EXPECT_EQ(listenAt(path), -1);
    EXPECT_EQ(errno, EADDRINUSE);

    // Larger than one socket buffer, so both sides must loop.
    const std::string message(512 * 1024, 'm');
    std::thread peer([&] {
        const int client = connectTo(path);
        ASSERT_GE(client, 0);
        EXPECT_TRUE(writeFully(client, message.data(), message.size()));
        close(client);
    });
    const int accepted = accept(listening, nullptr, nullptr);
    ASSERT_GE(accepted, 0);
    std::string received(message.size(), '\0');
    EXPECT_TRUE(readFully(accepted, &received[0], received.size()));
    peer.join();
    EXPECT_EQ(received, message);
    // The peer has closed: one more byte cannot come.
    char extra = 0;
    EXPECT_FALSE(readFully(accepted, &extra, 1));
    close(accepted);
    close(listening);
}

TEST(AbstractSocket, ConnectingToANameNobodyListensOnFails) {
    EXPECT_EQ(connectTo(abstractPath(uniqueName("nobody"))), -1);
    EXPECT_EQ(errno, ECONNREFUSED);
}

}  // namespace
}  // namespace bench
