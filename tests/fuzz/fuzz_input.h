// Reads typed values off the front of a fuzz input.  An exhausted input
// reads as zeros and empty texts, so every input is a valid program.
#ifndef MARLET_TESTS_FUZZ_FUZZ_INPUT_H
#define MARLET_TESTS_FUZZ_FUZZ_INPUT_H

#include <cstddef>
#include <cstdint>
#include <string>

namespace fuzzing {

class FuzzInput {
public:
    FuzzInput(const uint8_t* data, size_t size) : data_(data), size_(size) {}

    bool empty() const { return offset_ >= size_; }

    uint8_t byte() { return empty() ? 0 : data_[offset_++]; }

    uint32_t word() {
        uint32_t value = 0;
        for (int i = 0; i < 4; ++i) value = (value << 8) | byte();
        return value;
    }

    // A value in [0, count).
    uint32_t choice(uint32_t count) { return count == 0 ? 0 : byte() % count; }

    // A text of at most maxLength bytes, without NUL bytes (the writers
    // take C strings).  Its length comes first, then its bytes.
    std::string text(size_t maxLength) {
        size_t length = byte();
        if (length > maxLength) length = maxLength;
        std::string result;
        while (result.size() < length && !empty()) {
            char c = static_cast<char>(byte());
            result.push_back(c == 0 ? '0' : c);
        }
        return result;
    }

    // Everything not read yet, as bytes.
    std::string rest() {
        std::string result(reinterpret_cast<const char*>(data_ + offset_),
                           empty() ? 0 : size_ - offset_);
        offset_ = size_;
        return result;
    }

private:
    const uint8_t* data_;
    size_t size_;
    size_t offset_ = 0;
};

}  // namespace fuzzing

#endif
