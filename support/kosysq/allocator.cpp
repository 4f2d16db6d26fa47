// Raw memory behind the status-aware containers, with the one origin every
// allocation failure of this facility reports.
#include "support/kosysq/allocator.h"

#include <atomic>
#include <cstdlib>
#include <cstring>

#include "marlet/koerr_details.h"

namespace kosysq {
namespace {

std::atomic<Allocator::Gate> currentGate{nullptr};

}  // namespace

bool Allocator::admits() {
    Gate gate = currentGate.load(std::memory_order_acquire);
    return gate == nullptr || gate();
}

void Allocator::setGate(Gate gate) { currentGate.store(gate, std::memory_order_release); }

// The origin names this file; its line is the one the host's tools know
// for an allocation failure of the containers.
bool Allocator::reportFailure(koerr_Status* status) {
    static const koerr_Origin origin = {__FILE__, 32, "marlet", "koapalerr_memoryFull"};
    return koerr_setError(status, koapalerr_memoryFull, &origin, nullptr);
}

void* Allocator::allocate(size_t size) { return admits() ? std::malloc(size) : nullptr; }

void* Allocator::reallocate(void* block, size_t size) {
    return admits() ? std::realloc(block, size) : nullptr;
}

char* Allocator::duplicate(const char* text) {
    size_t size = std::strlen(text) + 1;
    char* copy = static_cast<char*>(allocate(size));
    if (copy != nullptr) std::memcpy(copy, text, size);
    return copy;
}

void Allocator::release(void* block) { std::free(block); }

}  // namespace kosysq
