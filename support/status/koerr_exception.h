// Exception layer over the status record: an error status travels out of a
// scope as koerr::Exception, and every exported boundary catches it.
#ifndef MARLET_KOERR_EXCEPTION_H
#define MARLET_KOERR_EXCEPTION_H

#include <exception>

#include "marlet/koerr_status.h"

namespace koerr {

class ExceptionBase {
public:
    ExceptionBase() noexcept;
    ExceptionBase(const ExceptionBase& other) noexcept;
    ExceptionBase& operator=(const ExceptionBase&) = delete;
    virtual ~ExceptionBase();
    virtual const char* what() const noexcept;

    koerr_Status& status() noexcept { return status_; }
    const koerr_Status& status() const noexcept { return status_; }

protected:
    koerr_Status status_;
};

class Exception : public virtual ExceptionBase, public virtual std::exception {
public:
    Exception() noexcept = default;
    // Takes over source's code and details with koerr_mergeMove.
    explicit Exception(koerr_Status& source) noexcept;
    Exception(const Exception& other) noexcept;
    ~Exception() override;
    const char* what() const noexcept override;
};

// Holds one fresh status for a scope; leaving the scope with an error (and
// no other exception in flight) throws it as koerr::Exception.
class ScopedStatus {
public:
    ScopedStatus() noexcept;
    ScopedStatus(const ScopedStatus&) = delete;
    ScopedStatus& operator=(const ScopedStatus&) = delete;
    ~ScopedStatus() noexcept(false);

    koerr_Status* get() noexcept { return &status_; }
    operator koerr_Status*() noexcept { return &status_; }

private:
    koerr_Status status_;
};

}  // namespace koerr

#endif
