/* Allocation-free scanner over NUL-terminated JSON text: validates values,
 * finds top-level members and reads strings and integers in place. */
#ifndef MARLET_KOERR_JSON_H
#define MARLET_KOERR_JSON_H

#include "marlet/koerr_status.h"

#ifdef __cplusplus
extern "C" {
#endif

enum koerr_JsonType {
    koerr_jsonInvalid = 0,
    koerr_jsonNull = 1,
    koerr_jsonBoolean = 2,
    koerr_jsonNumber = 3,
    koerr_jsonString = 4,
    koerr_jsonArray = 5,
    koerr_jsonObject = 6
};

/* Error kinds, reported in token.length when token.type is 0. */
enum koerr_JsonError {
    koerr_jsonNoText = 1,
    koerr_jsonBadString = 2,
    koerr_jsonBadObject = 3,
    koerr_jsonBadArray = 4,
    koerr_jsonMissingColon = 5,
    koerr_jsonBadSeparator = 6,
    koerr_jsonBadEscape = 7,
    koerr_jsonTrailingComma = 8
};

typedef struct koerr_JsonToken {
    int32_t type;
    /* First character of the value (after the quote for a string); for a
     * boolean its value; on failure the error position. */
    const char* start;
    size_t length;
    bool isFloat;
} koerr_JsonToken;

typedef struct koerr_JsonDecoder {
    uint32_t pending;     /* output bytes still to deliver, lowest first */
    size_t remaining;     /* raw characters left */
    const char* position; /* NULL once the raw text was consumed */
} koerr_JsonDecoder;

MARLET_EXPORT char* koerr_jsonParseValue(const char* text, koerr_JsonToken* token);
MARLET_EXPORT char* koerr_jsonRootEnd(const char* text);
MARLET_EXPORT char* koerr_jsonFindKey(const char* text, const char* name);
MARLET_EXPORT char* koerr_jsonGetString(const char* value, const char* defaultValue, size_t* length,
                                        char** end);
MARLET_EXPORT int koerr_jsonGetInt(const char* value, int defaultValue, char** end);

MARLET_EXPORT void koerr_jsonDecoderInit(koerr_JsonDecoder* decoder, const char* raw,
                                         size_t length);
/* The next decoded byte, or 0 at the end or on malformed input. */
MARLET_EXPORT unsigned char koerr_jsonDecoderNext(koerr_JsonDecoder* decoder);
MARLET_EXPORT char* koerr_jsonDecode(const char* raw, size_t length, char* out);
MARLET_EXPORT bool koerr_jsonKeyEquals(const char* name, const char* raw, size_t length);

#ifdef __cplusplus
}
#endif

#endif
