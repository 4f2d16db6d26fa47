// Growth of the status-aware byte buffer.
#include "support/kosysq/byte_buffer.h"

#include <cstring>

#include "support/kosysq/allocator.h"
#include "support/kosysq/status_array.h"

namespace kosysq {

ByteBuffer::~ByteBuffer() { Allocator::release(data_); }

bool ByteBuffer::reserve(size_t needed, koerr_Status* status) {
    if (status->code < 0) return false;
    if (needed <= capacity_) return true;
    size_t grown = grownCapacity(needed, capacity_);
    char* block = static_cast<char*>(Allocator::reallocate(data_, grown));
    if (block == nullptr) {
        Allocator::reportFailure(status);
        return false;
    }
    data_ = block;
    capacity_ = grown;
    return true;
}

bool ByteBuffer::resize(size_t size, koerr_Status* status) {
    if (status->code < 0) return false;
    if (size > size_) {
        if (!reserve(size, status)) return false;
        std::memset(data_ + size_, 0, size - size_);
    }
    size_ = size;
    return true;
}

}  // namespace kosysq
