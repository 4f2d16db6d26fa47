/* The status record: a code plus JSON error details kept in a buffer that
 * only the record's reallocation callback may grow or free.  The layout and
 * the callback are shared with the host. */
#ifndef MARLET_KOERR_STATUS_H
#define MARLET_KOERR_STATUS_H

#include <stdbool.h>
#include <stddef.h>
#include <stdint.h>

#include "marlet/export.h"
#include "marlet/koerr_codes.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct koerr_Status koerr_Status;

/* Grows the details buffer to at least newCapacity bytes (keeping the text
 * and the buffer layout), or frees it when newCapacity is 0. */
typedef bool (*koerr_ReallocateFunction)(koerr_Status* status, uint32_t newCapacity);

struct koerr_Status {
    int32_t code;
    uint32_t capacity;
    koerr_ReallocateFunction reallocate;
    char* json;
};

/* clang-format 14 takes the braces for a block and spreads them over two
 * lines. */
/* clang-format off */
#define KOERR_STATUS_INIT {0, 0, koerr_defaultReallocate, NULL}
/* clang-format on */

/* Buffer layout: text, NUL, zero bytes, and 'J' as the last byte. */
#define KOERR_JSON_SENTINEL 'J'

MARLET_EXPORT bool koerr_defaultReallocate(koerr_Status* status, uint32_t newCapacity);

/* Replaces the code only when the stored one is 0 (and the new one is not),
 * or a warning and the new one is an error. */
MARLET_EXPORT bool koerr_setCode(koerr_Status* status, int32_t code);

/* Stores text verbatim as the details (NULL stores "{}").  Returns the
 * position of the stored text's last character, or NULL. */
MARLET_EXPORT char* koerr_setJson(koerr_Status* status, const char* text);

MARLET_EXPORT bool koerr_copy(koerr_Status* destination, const koerr_Status* source);
MARLET_EXPORT bool koerr_merge(koerr_Status* destination, const koerr_Status* source,
                               bool* detailsOk);
MARLET_EXPORT bool koerr_mergeMove(koerr_Status* destination, koerr_Status* source,
                                   bool* detailsOk);

/* Lays text (NULL: the buffer's current text) out in a buffer of size
 * bytes.  Returns the position of the text's last character, or NULL when
 * the text does not fit. */
MARLET_EXPORT char* koerr_jsonInit(char* buffer, uint32_t size, const char* text);

#ifdef __cplusplus
}
#endif

#endif
