// Bounds-checked big-endian reading of PTP messages: every field read from a
// ptp4l reply goes through here, so a short or damaged datagram ends in a
// MessageFormatError instead of a read past the buffer.
#ifndef MARLET_TOOLS_PTPD_WRAPPER_LINUXPTP_BYTE_READER_H
#define MARLET_TOOLS_PTPD_WRAPPER_LINUXPTP_BYTE_READER_H

#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <utility>

namespace ptpd::linuxptp {

class MessageFormatError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class ByteReader {
public:
    // what names the structure being read, for the error text.
    ByteReader(const uint8_t* bytes, size_t size, std::string what)
        : bytes_(bytes), size_(size), what_(std::move(what)) {}

    uint8_t u8() { return take(1)[0]; }
    int8_t i8() { return static_cast<int8_t>(u8()); }
    uint16_t u16() {
        const uint8_t* p = take(2);
        return static_cast<uint16_t>((p[0] << 8) | p[1]);
    }
    uint32_t u32() {
        const uint8_t* p = take(4);
        return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | p[3];
    }
    int32_t i32() { return static_cast<int32_t>(u32()); }
    uint64_t u64() {
        uint64_t high = u32();
        return (high << 32) | u32();
    }
    int64_t i64() { return static_cast<int64_t>(u64()); }
    const uint8_t* bytes(size_t count) { return take(count); }
    void skip(size_t count) { take(count); }

    size_t offset() const { return offset_; }
    size_t remaining() const { return size_ - offset_; }

private:
    const uint8_t* take(size_t count) {
        if (count > remaining()) {
            throw MessageFormatError(what_ + " is truncated: " + std::to_string(count) +
                                     " byte(s) needed at offset " + std::to_string(offset_) + ", " +
                                     std::to_string(remaining()) + " left");
        }
        const uint8_t* p = bytes_ + offset_;
        offset_ += count;
        return p;
    }

    const uint8_t* bytes_;
    size_t size_;
    size_t offset_ = 0;
    std::string what_;
};

}  // namespace ptpd::linuxptp

#endif
