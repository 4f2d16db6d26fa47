// Whole-file reading with failures described in the status details.
#include "support/kosysq/stdpath_util.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "marlet/koerr_details.h"

namespace kosysq {
namespace {

const koerr_Origin openFailed = {__FILE__, 224, "marlet", "koapalerr_resourceNotFound"};
const koerr_Origin shortRead = {__FILE__, 249, "marlet", "koapalerr_osFault"};

// "internal_error": which call failed and what errno said.
char* addErrno(char* position, int error, const koerr_GrowHandler* grow) {
    char message[256];
    const char* text = strerror_r(error, message, sizeof message);
    position = koerr_jsonAddObject(position, "internal_error", grow);
    position = koerr_jsonAddString(position, "api", "errno", grow);
    position = koerr_jsonAddInt(position, "code", error, grow);
    if (text != nullptr) position = koerr_jsonAddString(position, "string", text, grow);
    return koerr_jsonLeaveObject(position);
}

void reportOpenFailure(const char* path, int error, koerr_Status* status) {
    if (!koerr_setError(status, koapalerr_resourceNotFound, &openFailed, nullptr)) return;
    koerr_GrowHandler grow = {koerr_growAt, status};
    char* position = addErrno(koerr_reserve(status, 2), error, &grow);
    position = koerr_jsonAddObject(position, "kosysq_debug", &grow);
    position = koerr_jsonAddString(position, "desc", "error opening file", &grow);
    position = koerr_jsonAddString(position, "filename", path, &grow);
    koerr_jsonLeaveObject(position);
}

void reportShortRead(const char* path, int error, size_t size, size_t got, koerr_Status* status) {
    if (!koerr_setError(status, koapalerr_osFault, &shortRead, nullptr)) return;
    koerr_GrowHandler grow = {koerr_growAt, status};
    char* position = addErrno(koerr_reserve(status, 2), error, &grow);
    position = koerr_jsonAddObject(position, "kosysq_debug", &grow);
    position = koerr_jsonAddString(position, "desc", "didn't read full content of file", &grow);
    position = koerr_jsonAddULong(position, "fileSize", size, &grow);
    position = koerr_jsonAddULong(position, "fread_return", got, &grow);
    position = koerr_jsonAddString(position, "filename", path, &grow);
    koerr_jsonLeaveObject(position);
}

// Size of an open file; false when the stream cannot tell (a pipe, or a
// file that cannot be positioned).
bool fileSize(FILE* file, size_t* size) {
    if (std::fseek(file, 0, SEEK_END) != 0) return false;
    long end = std::ftell(file);
    if (end < 0) return false;
    std::rewind(file);
    *size = static_cast<size_t>(end);
    return true;
}

// Opens path for reading without waiting: a FIFO opened for reading would
// otherwise block until a writer comes, and the library reads while it
// loads.
FILE* openForReading(const char* path) {
    const int fd = ::open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) return nullptr;
    FILE* file = ::fdopen(fd, "rb");
    if (file == nullptr) {
        const int error = errno;
        ::close(fd);
        errno = error;
    }
    return file;
}

// Only a regular file has a size to read up to: a directory, a FIFO or a
// device (/dev/zero never ends) is unreadable, reported as a read that got
// nothing; 0 when the file is regular.
int notRegularError(FILE* file) {
    struct stat info {};
    if (::fstat(::fileno(file), &info) != 0) return errno;
    if (S_ISREG(info.st_mode)) return 0;
    return S_ISDIR(info.st_mode) ? EISDIR : ESPIPE;
}

}  // namespace

void readWholeFile(const char* path, ByteBuffer& buffer, koerr_Status* status) {
    FILE* file = openForReading(path);
    if (file == nullptr) {
        reportOpenFailure(path, errno, status);
        return;
    }
    size_t size = 0;
    if (status->code < 0) {
        std::fclose(file);
        return;
    }
    if (const int error = notRegularError(file)) {
        reportShortRead(path, error, 0, 0, status);
        std::fclose(file);
        return;
    }
    if (!fileSize(file, &size)) {
        // Nothing was read; report it as a short read of unknown size
        // rather than trusting an offset of -1.
        reportShortRead(path, errno, 0, 0, status);
        std::fclose(file);
        return;
    }
    if (!buffer.resize(size + 1, status)) {
        std::fclose(file);
        return;
    }
    errno = 0;
    size_t got = std::fread(buffer.data(), 1, size, file);
    if (got < size) reportShortRead(path, errno, size, got, status);
    buffer.data()[size] = '\0';
    std::fclose(file);
}

}  // namespace kosysq
