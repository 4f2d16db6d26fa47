// Encoding and decoding of the binary protocol for the wire tests.
#include "tests/rpc/wire_bytes.h"

#include "tests/rpc/raw_socket.h"

namespace rpctest {
namespace {

class Reader {
public:
    explicit Reader(const std::string& bytes) : bytes_(bytes) {}
    bool ok() const { return ok_; }
    size_t position() const { return position_; }

    uint64_t unsignedOf(size_t n) {
        if (position_ + n > bytes_.size()) {
            ok_ = false;
            return 0;
        }
        uint64_t value = 0;
        for (size_t i = 0; i < n; ++i)
            value = (value << 8) | static_cast<uint8_t>(bytes_[position_ + i]);
        position_ += n;
        return value;
    }
    std::string text() {
        const uint32_t length = static_cast<uint32_t>(unsignedOf(4));
        if (!ok_ || position_ + length > bytes_.size()) {
            ok_ = false;
            return std::string();
        }
        std::string value = bytes_.substr(position_, length);
        position_ += length;
        return value;
    }

private:
    const std::string& bytes_;
    size_t position_ = 0;
    bool ok_ = true;
};

WireStruct readStruct(Reader& reader);

void readValue(Reader& reader, WireField& field) {
    switch (field.type) {
    case wireBool:
    case wireByte:
        field.number = static_cast<int8_t>(reader.unsignedOf(1));
        break;
    case wireI16:
        field.number = static_cast<int16_t>(reader.unsignedOf(2));
        break;
    case wireI32:
        field.number = static_cast<int32_t>(reader.unsignedOf(4));
        break;
    case wireI64:
        field.number = static_cast<int64_t>(reader.unsignedOf(8));
        break;
    case wireString:
        field.text = reader.text();
        break;
    case wireStruct:
        field.fields = std::make_shared<WireStruct>(readStruct(reader));
        break;
    default:
        reader.unsignedOf(1 << 30);
        break;  // unknown: fail the read
    }
}

WireStruct readStruct(Reader& reader) {
    WireStruct fields;
    while (reader.ok()) {
        WireField field;
        field.type = static_cast<WireType>(reader.unsignedOf(1));
        if (field.type == wireStop) break;
        field.id = static_cast<int16_t>(reader.unsignedOf(2));
        readValue(reader, field);
        fields.push_back(field);
    }
    return fields;
}

std::string bigEndian(uint64_t value, size_t n) {
    std::string bytes(n, '\0');
    for (size_t i = 0; i < n; ++i) bytes[n - 1 - i] = static_cast<char>((value >> (8 * i)) & 0xFF);
    return bytes;
}

}  // namespace

std::string i16Bytes(int16_t value) { return bigEndian(static_cast<uint16_t>(value), 2); }
std::string i32Bytes(int32_t value) { return bigEndian(static_cast<uint32_t>(value), 4); }
std::string i64Bytes(int64_t value) { return bigEndian(static_cast<uint64_t>(value), 8); }

std::string stringBytes(const std::string& text) {
    return i32Bytes(static_cast<int32_t>(text.size())) + text;
}

std::string messageHeader(const std::string& name, MessageType type, int32_t sequenceId) {
    const uint32_t version = 0x80010000u | type;
    return bigEndian(version, 4) + stringBytes(name) + i32Bytes(sequenceId);
}

std::string fieldHeader(WireType type, int16_t id) {
    return std::string(1, static_cast<char>(type)) + i16Bytes(id);
}

WireMessage parseMessage(const std::string& bytes) {
    WireMessage message;
    Reader reader(bytes);
    const uint32_t version = static_cast<uint32_t>(reader.unsignedOf(4));
    if ((version & 0xFFFF0000u) != 0x80010000u) return message;
    message.type = static_cast<MessageType>(version & 0xFF);
    message.name = reader.text();
    message.sequenceId = static_cast<int32_t>(reader.unsignedOf(4));
    message.body = readStruct(reader);
    message.complete = reader.ok();
    message.size = reader.position();
    return message;
}

WireMessage receiveMessage(RawSocket& socket, std::chrono::milliseconds timeout) {
    std::string bytes;
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        WireMessage message = parseMessage(bytes);
        if (message.complete) return message;
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) return message;
        std::string more = socket.receiveExactly(1, left);
        if (more.empty()) return message;
        bytes += more;
    }
}

const WireField* findField(const WireStruct& fields, int16_t id) {
    for (const WireField& field : fields) {
        if (field.id == id) return &field;
    }
    return nullptr;
}

}  // namespace rpctest
