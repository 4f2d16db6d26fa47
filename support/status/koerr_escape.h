// JSON string escaping for the details writer: the length a text takes once
// escaped, and the writing of it, agree byte for byte.
#ifndef MARLET_KOERR_ESCAPE_H
#define MARLET_KOERR_ESCAPE_H

#include <stddef.h>

namespace koerr {

size_t escapedLength(const char* text);
// Writes the escaped text without a terminating NUL; returns the end.
char* writeEscaped(char* out, const char* text);

}  // namespace koerr

#endif
