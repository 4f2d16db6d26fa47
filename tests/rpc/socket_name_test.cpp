// The session's socket name, byte for byte.
#include "rpc/socket_name.h"

#include <gtest/gtest.h>

namespace {

std::string expectedName(const std::string& tail) {
    return std::string("\0marletSubproc\0", 15) + tail;
}

TEST(SocketName, FromInstanceIdAndNumber) {
    void* id = reinterpret_cast<void*>(0x55d0c0a81e40ul);
    EXPECT_EQ(rpc::rpcSocketName(id, 12), expectedName("55d0c0a81e40_12"));
    EXPECT_EQ(rpc::rpcSocketName(id, -3), expectedName("55d0c0a81e40_-3"));
    EXPECT_EQ(rpc::rpcSocketName(id, 1234567), expectedName("55d0c0a81e40_1234567"));
}

TEST(SocketName, FromCommandLineTextsUnchanged) {
    EXPECT_EQ(rpc::rpcSocketName("55d0c0a81e40", "12"), expectedName("55d0c0a81e40_12"));
    EXPECT_EQ(rpc::rpcSocketName("ABC", "x"), expectedName("ABC_x"));
}

TEST(SocketName, PathFieldIsPaddedToTheWholeStructure) {
    const std::string name = expectedName("55d0c0a81e40_12");
    const std::string field = rpc::socketPathField(name);
    ASSERT_EQ(field.size(), 108u);
    EXPECT_EQ(field.substr(0, name.size()), name);
    EXPECT_EQ(field.substr(name.size()), std::string(108 - name.size(), '\0'));
}

TEST(SocketName, MustLeaveRoomForATerminatingZero) {
    EXPECT_TRUE(rpc::fitsSocketPathField(std::string(107, 'a')));
    EXPECT_FALSE(rpc::fitsSocketPathField(std::string(108, 'a')));
}

}  // namespace
