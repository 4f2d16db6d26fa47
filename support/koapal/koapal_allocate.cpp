// Allocation that records memory exhaustion in an error-info record.
#include <new>

#include "marlet/koerr_codes.h"
#include "support/koapal/koapal_component.h"
#include "support/koapal/koapal_errorinfo.h"

namespace {
constexpr int64_t allocationFailureLine = 342;
}

void* koapal_allocate(size_t size, tErrorInfo* info) {
    if (info->code < 0) return nullptr;
    void* block = new (std::nothrow) char[size];
    if (block == nullptr) {
        koapal_recordError(info, koapalerr_memoryFull, koapal_component, __FILE__,
                           allocationFailureLine);
    }
    return block;
}
