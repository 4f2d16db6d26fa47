// Thrift binary-protocol bytes written and read by hand, so that wire tests
// do not go through the generated code they check.
#ifndef MARLET_TESTS_RPC_WIRE_BYTES_H
#define MARLET_TESTS_RPC_WIRE_BYTES_H

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace rpctest {

enum WireType : uint8_t {
    wireStop = 0,
    wireBool = 2,
    wireByte = 3,
    wireI16 = 6,
    wireI32 = 8,
    wireI64 = 10,
    wireString = 11,
    wireStruct = 12
};

enum MessageType : uint8_t { messageCall = 1, messageReply = 2, messageException = 3 };

std::string i16Bytes(int16_t value);
std::string i32Bytes(int32_t value);
std::string i64Bytes(int64_t value);
std::string stringBytes(const std::string& text);
// A strict message header.
std::string messageHeader(const std::string& name, MessageType type, int32_t sequenceId);
std::string fieldHeader(WireType type, int16_t id);

struct WireField;
using WireStruct = std::vector<WireField>;  // in the order read

struct WireField {
    int16_t id = 0;
    WireType type = wireStop;
    int64_t number = 0;                  // bool, byte, i16, i32, i64
    std::string text;                    // string
    std::shared_ptr<WireStruct> fields;  // struct
};

struct WireMessage {
    bool complete = false;
    std::string name;
    MessageType type = messageCall;
    int32_t sequenceId = 0;
    WireStruct body;
    size_t size = 0;  // bytes the message took
};

// Reads one strict-header message with its struct from bytes.
WireMessage parseMessage(const std::string& bytes);
class RawSocket;
// Receives until one whole message is in, or timeout passes.
WireMessage receiveMessage(RawSocket& socket, std::chrono::milliseconds timeout);

const WireField* findField(const WireStruct& fields, int16_t id);

}  // namespace rpctest

#endif
