// Exception layer over the status record.
#include "support/status/koerr_exception.h"

namespace koerr {
namespace {

void releaseDetails(koerr_Status& status) {
    if (status.json != nullptr) status.reallocate(&status, 0);
}

// Frees what a move could not take over (a record with a foreign callback
// keeps its buffer) once the throw has left the scope.
struct DetailsRelease {
    koerr_Status& status;
    ~DetailsRelease() { releaseDetails(status); }
};

}  // namespace

ExceptionBase::ExceptionBase() noexcept : status_(KOERR_STATUS_INIT) {}

ExceptionBase::ExceptionBase(const ExceptionBase& other) noexcept : status_(KOERR_STATUS_INIT) {
    // Without memory for the text the copy still carries the code.
    if (!koerr_copy(&status_, &other.status_)) status_.code = other.status_.code;
}

ExceptionBase::~ExceptionBase() { releaseDetails(status_); }

const char* ExceptionBase::what() const noexcept {
    return status_.json != nullptr ? status_.json : "";
}

Exception::Exception(const Exception& other) noexcept
    : ExceptionBase(other), std::exception(other) {}

Exception::Exception(koerr_Status& source) noexcept { koerr_mergeMove(&status_, &source, nullptr); }

Exception::~Exception() = default;

const char* Exception::what() const noexcept { return ExceptionBase::what(); }

ScopedStatus::ScopedStatus() noexcept : status_(KOERR_STATUS_INIT) {}

ScopedStatus::~ScopedStatus() noexcept(false) {
    DetailsRelease release{status_};
    if (status_.code < 0 && std::uncaught_exceptions() == 0) {
        // Built in place as the thrown object, so the buffer moves once and
        // is never copied.
        throw Exception(status_);
    }
}

}  // namespace koerr
