// Raw memory for the status-aware containers and for the texts handed
// between parts: malloc-family blocks, so their owners release them with
// free.  A failed request is reported into the caller's status.
#ifndef MARLET_KOSYSQ_ALLOCATOR_H
#define MARLET_KOSYSQ_ALLOCATOR_H

#include <cstddef>

#include "marlet/koerr_status.h"

namespace kosysq {

class Allocator {
public:
    // Decides whether the next request may be served; tests install one to
    // make chosen allocations fail.  Null serves every request.
    using Gate = bool (*)();

    static void* allocate(size_t size);
    static void* reallocate(void* block, size_t size);
    static char* duplicate(const char* text);
    static void release(void* block);

    // Sets -52000 with the allocator's origin; true when the code was set.
    static bool reportFailure(koerr_Status* status);

    static void setGate(Gate gate);

private:
    static bool admits();
};

}  // namespace kosysq

#endif
