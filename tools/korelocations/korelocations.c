/* libkorelocations.so.0 for tests and demonstrations: answers
 * get_relocated_dir from a text file, so that a test or a staging tree can
 * point any standard directory wherever it likes.
 *
 * The file is named by the environment variable KORELOCATIONS_FILE and is
 * read anew on every call.  One answer per line:
 *
 *     NAME VALUE     the directory NAME is VALUE (the rest of the line after
 *                    the first space; copied into the caller's buffer, cut
 *                    to fit); the call returns 1
 *     NAME !N        the call returns the integer N as it is (for example
 *                    !0 keeps the default, !-1 reports a failure)
 *
 * Empty lines and lines starting with '#' are ignored; the first line for a
 * name wins.  A name not listed, a missing variable or an unreadable file
 * answers 0: keep the default. */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#define KORELOCATIONS_EXPORT __attribute__((visibility("default")))

static void stripLineEnd(char* line) {
    size_t length = strlen(line);
    while (length > 0 && (line[length - 1] == '\n' || line[length - 1] == '\r')) {
        line[--length] = '\0';
    }
}

/* The value part of a line about name, or NULL when the line is about
 * something else. */
static const char* answerFor(const char* line, const char* name) {
    size_t nameLength = strlen(name);
    if (strncmp(line, name, nameLength) != 0 || line[nameLength] != ' ') return NULL;
    return line + nameLength + 1;
}

static int answer(const char* value, char* buffer, int size) {
    if (value[0] == '!') return (int)strtol(value + 1, NULL, 10);
    if (buffer == NULL || size <= 0) return 0;
    strncpy(buffer, value, (size_t)size - 1);
    buffer[size - 1] = '\0';
    return 1;
}

KORELOCATIONS_EXPORT int get_relocated_dir(const char* name, char* buffer, int size) {
    const char* path = getenv("KORELOCATIONS_FILE");
    if (path == NULL || name == NULL) return 0;
    FILE* file = fopen(path, "r");
    if (file == NULL) return 0;
    int result = 0;
    char line[4096];
    while (fgets(line, sizeof line, file) != NULL) {
        stripLineEnd(line);
        if (line[0] == '#' || line[0] == '\0') continue;
        const char* value = answerFor(line, name);
        if (value != NULL) {
            result = answer(value, buffer, size);
            break;
        }
    }
    fclose(file);
    return result;
}
