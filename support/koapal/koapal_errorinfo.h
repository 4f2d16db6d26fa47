// Error-info record of the platform layer: the first failing platform
// operation leaves its code and where it was detected.
#ifndef MARLET_KOAPAL_ERRORINFO_H
#define MARLET_KOAPAL_ERRORINFO_H

#include <cstddef>
#include <cstdint>

struct tErrorInfo {
    uint64_t size;  // the record's own size; text and line are filled only when it is full size
    int64_t code;
    char component[10];
    char file[101];
    int64_t line;
    int64_t detail;
    uint8_t reserved[72];  // keeps the record at its fixed size
};

constexpr uint64_t koapal_errorInfoSize = 216;
static_assert(sizeof(tErrorInfo) == koapal_errorInfoSize, "tErrorInfo has a fixed size");

void koapal_initErrorInfo(tErrorInfo* info);

// Stores the error when the first-error-wins rule allows; true when stored.
bool koapal_recordError(tErrorInfo* info, int64_t code, const char* component, const char* file,
                        int64_t line);

// A block from the no-throw new[] (release with delete[]), or null with
// -52000 recorded in info.
void* koapal_allocate(size_t size, tErrorInfo* info);

#endif
