/* Writer of the JSON error details, editing them in place inside the
 * status buffer and growing it through the status's callback. */
#ifndef MARLET_KOERR_DETAILS_H
#define MARLET_KOERR_DETAILS_H

#include "marlet/koerr_status.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Where an error comes from; one constant instance per failure site. */
typedef struct koerr_Origin {
    const char* file;
    int32_t line;
    const char* component; /* may be NULL */
    const char* errorConstant;
} koerr_Origin;

/* Returns the same position in a larger buffer, or NULL. */
typedef char* (*koerr_GrowFunction)(char* position, void* context);

typedef struct koerr_GrowHandler {
    koerr_GrowFunction grow;
    void* context;
} koerr_GrowHandler;

/* Sets code and origin; true when the code was replaced.  *detailsOk (if
 * given) becomes false when the details could not be written. */
MARLET_EXPORT bool koerr_setError(koerr_Status* status, int32_t code, const koerr_Origin* origin,
                                  bool* detailsOk);

/* Ensures a capacity of at least extra + 2 bytes; returns the root
 * container's closing bracket, or NULL when the details are no container. */
MARLET_EXPORT char* koerr_reserve(koerr_Status* status, uint32_t extra);
MARLET_EXPORT char* koerr_grow(koerr_Status* status, char* position);
/* The standard grow function; context is the koerr_Status. */
MARLET_EXPORT char* koerr_growAt(char* position, void* status);

MARLET_EXPORT char* koerr_addString(koerr_Status* status, char* position, const char* key,
                                    const char* value);
MARLET_EXPORT char* koerr_addOrigin(koerr_Status* status, char* position,
                                    const koerr_Origin* origin);

/* Raw writers: never grow; NULL when the buffer has no room.  A NULL key
 * writes a bare value. */
MARLET_EXPORT char* koerr_jsonMakeRoom(char* position, size_t n);
MARLET_EXPORT char* koerr_jsonPutString(char* position, const char* key, const char* value);
MARLET_EXPORT char* koerr_jsonPutInt(char* position, const char* key, int value);
MARLET_EXPORT char* koerr_jsonPutUInt(char* position, const char* key, unsigned value);
MARLET_EXPORT char* koerr_jsonPutULong(char* position, const char* key, unsigned long value);
MARLET_EXPORT char* koerr_jsonPutObject(char* position, const char* key);

/* Growing writers: a NULL position in gives NULL out, so a chain of writes
 * after a failure does nothing. */
MARLET_EXPORT char* koerr_jsonAddString(char* position, const char* key, const char* value,
                                        const koerr_GrowHandler* handler);
MARLET_EXPORT char* koerr_jsonAddInt(char* position, const char* key, int value,
                                     const koerr_GrowHandler* handler);
MARLET_EXPORT char* koerr_jsonAddULong(char* position, const char* key, unsigned long value,
                                       const koerr_GrowHandler* handler);
/* Returns the position of the new object's "}" (inside it). */
MARLET_EXPORT char* koerr_jsonAddObject(char* position, const char* key,
                                        const koerr_GrowHandler* handler);
MARLET_EXPORT char* koerr_jsonLeaveObject(char* position);

#ifdef __cplusplus
}
#endif

#endif
