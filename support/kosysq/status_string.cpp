// Growth and copying of the status-aware text.
#include "support/kosysq/status_string.h"

#include <algorithm>
#include <cstring>

#include "support/kosysq/allocator.h"

namespace kosysq {

String::String(String&& other) noexcept
    : data_(other.data_), capacity_(other.capacity_), length_(other.length_) {
    other.data_ = nullptr;
    other.capacity_ = 0;
    other.length_ = 0;
}

String& String::operator=(String&& other) noexcept {
    if (this != &other) {
        release();
        data_ = other.data_;
        capacity_ = other.capacity_;
        length_ = other.length_;
        other.data_ = nullptr;
        other.capacity_ = 0;
        other.length_ = 0;
    }
    return *this;
}

String::~String() { release(); }

void String::release() noexcept {
    Allocator::release(data_);
    data_ = nullptr;
    capacity_ = 0;
    length_ = 0;
}

bool String::reserve(size_t size, koerr_Status* status) {
    if (status->code < 0) return false;
    if (capacity_ != 0 && size <= capacity_) return true;
    size_t grown = std::max({size, minimumCapacity, capacity_ + capacity_ / 2});
    // A size that leaves no room for the NUL cannot be served.
    char* block =
        grown + 1 == 0 ? nullptr : static_cast<char*>(Allocator::reallocate(data_, grown + 1));
    if (block == nullptr) {
        Allocator::reportFailure(status);
        return false;
    }
    if (data_ == nullptr) block[0] = '\0';
    data_ = block;
    capacity_ = grown;
    return true;
}

bool String::assign(const char* text, size_t size, koerr_Status* status) {
    if (!reserve(size, status)) return false;
    // The source may lie inside this string's own buffer.
    std::memmove(data_, text, size);
    data_[size] = '\0';
    length_ = size;
    return true;
}

bool String::assign(const char* text, koerr_Status* status) {
    return assign(text, std::strlen(text), status);
}

bool String::assign(const String& other, koerr_Status* status) {
    return assign(other.c_str(), other.length(), status);
}

bool String::equals(const String& other) const noexcept {
    return length_ == other.length_ && std::memcmp(c_str(), other.c_str(), length_) == 0;
}

bool String::equals(const char* text) const noexcept {
    size_t size = std::strlen(text);
    return length_ == size && std::memcmp(c_str(), text, size) == 0;
}

}  // namespace kosysq
