// A text that reports allocation failure through a status instead of
// throwing, so the directory table can be built while the library loads.
#ifndef MARLET_KOSYSQ_STATUS_STRING_H
#define MARLET_KOSYSQ_STATUS_STRING_H

#include <cstddef>

#include "marlet/koerr_status.h"

namespace kosysq {

class String {
public:
    // Smallest capacity a reservation grows to, not counting the NUL.
    static constexpr size_t minimumCapacity = 127;

    String() noexcept = default;
    String(const String&) = delete;
    String& operator=(const String&) = delete;
    String(String&& other) noexcept;
    String& operator=(String&& other) noexcept;
    ~String();

    // Ensures room for size characters plus the NUL.  A string that has
    // never allocated always allocates, so it is NUL-terminated afterwards.
    bool reserve(size_t size, koerr_Status* status);
    bool assign(const char* text, size_t size, koerr_Status* status);
    bool assign(const char* text, koerr_Status* status);
    bool assign(const String& other, koerr_Status* status);

    bool equals(const String& other) const noexcept;
    bool equals(const char* text) const noexcept;

    // "" while nothing was allocated.
    const char* c_str() const noexcept { return data_ != nullptr ? data_ : ""; }
    size_t length() const noexcept { return length_; }
    size_t capacity() const noexcept { return capacity_; }

private:
    void release() noexcept;

    char* data_ = nullptr;
    size_t capacity_ = 0;
    size_t length_ = 0;
};

}  // namespace kosysq

#endif
