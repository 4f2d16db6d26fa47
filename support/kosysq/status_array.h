// An array that reports allocation failure through a status instead of
// throwing; on failure the elements already held stay intact.
#ifndef MARLET_KOSYSQ_STATUS_ARRAY_H
#define MARLET_KOSYSQ_STATUS_ARRAY_H

#include <algorithm>
#include <cstddef>
#include <new>
#include <utility>

#include "marlet/koerr_status.h"
#include "support/kosysq/allocator.h"

namespace kosysq {

// Growth shared by the array and the byte buffer: the larger of the need
// and one and a half times the old capacity, and never fewer than 8.
inline size_t grownCapacity(size_t needed, size_t capacity) {
    return std::max({needed, capacity + capacity / 2, static_cast<size_t>(8)});
}

template <typename T>
class Array {
public:
    Array() noexcept = default;
    Array(const Array&) = delete;
    Array& operator=(const Array&) = delete;
    ~Array() { clear(); }

    bool reserve(size_t needed, koerr_Status* status) {
        if (status->code < 0) return false;
        if (needed <= capacity_) return true;
        size_t grown = grownCapacity(needed, capacity_);
        T* block = grown > static_cast<size_t>(-1) / sizeof(T)
                       ? nullptr
                       : static_cast<T*>(Allocator::allocate(grown * sizeof(T)));
        if (block == nullptr) {
            Allocator::reportFailure(status);
            return false;
        }
        for (size_t i = 0; i < size_; ++i) {
            new (&block[i]) T(std::move(items_[i]));
            items_[i].~T();
        }
        Allocator::release(items_);
        items_ = block;
        capacity_ = grown;
        return true;
    }

    bool append(T&& item, koerr_Status* status) {
        if (!reserve(size_ + 1, status)) return false;
        new (&items_[size_]) T(std::move(item));
        ++size_;
        return true;
    }

    size_t size() const noexcept { return size_; }
    size_t capacity() const noexcept { return capacity_; }
    T& operator[](size_t index) noexcept { return items_[index]; }
    const T& operator[](size_t index) const noexcept { return items_[index]; }

private:
    void clear() noexcept {
        for (size_t i = 0; i < size_; ++i) items_[i].~T();
        Allocator::release(items_);
        items_ = nullptr;
        size_ = 0;
        capacity_ = 0;
    }

    T* items_ = nullptr;
    size_t size_ = 0;
    size_t capacity_ = 0;
};

}  // namespace kosysq

#endif
