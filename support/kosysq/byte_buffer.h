// A byte buffer that reports allocation failure through a status instead of
// throwing; the file reader fills it.
#ifndef MARLET_KOSYSQ_BYTE_BUFFER_H
#define MARLET_KOSYSQ_BYTE_BUFFER_H

#include <cstddef>

#include "marlet/koerr_status.h"

namespace kosysq {

class ByteBuffer {
public:
    ByteBuffer() noexcept = default;
    ByteBuffer(const ByteBuffer&) = delete;
    ByteBuffer& operator=(const ByteBuffer&) = delete;
    ~ByteBuffer();

    bool reserve(size_t needed, koerr_Status* status);
    // Shortens, or extends with zero bytes.
    bool resize(size_t size, koerr_Status* status);

    char* data() noexcept { return data_; }
    const char* data() const noexcept { return data_; }
    size_t size() const noexcept { return size_; }
    size_t capacity() const noexcept { return capacity_; }

private:
    char* data_ = nullptr;
    size_t capacity_ = 0;
    size_t size_ = 0;
};

}  // namespace kosysq

#endif
