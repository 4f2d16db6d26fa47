// TR instances for the RPC tests.  The ID is the address of a variable the
// test owns and the instance number is the process id, so test processes
// running in parallel never meet on a socket name.
#ifndef MARLET_TESTS_RPC_TEST_INSTANCE_H
#define MARLET_TESTS_RPC_TEST_INSTANCE_H

#include <cstdint>
#include <string>

#include "marlet/koerr_status.h"
#include "tests/common/temporary_directory.h"

namespace rpctest {

struct TestInstance {
    void* id;
    int32_t number;

    std::string instID() const;  // as on the daemon's command line
    std::string rpcServerInst() const;
    std::string socketName() const;
};

TestInstance testInstance(void* slot);

// A status record for one client call, released at the end of its scope.
struct CallStatus {
    koerr_Status record = KOERR_STATUS_INIT;
    CallStatus() = default;
    CallStatus(const CallStatus&) = delete;
    CallStatus& operator=(const CallStatus&) = delete;
    ~CallStatus() {
        if (record.json != nullptr) record.reallocate(&record, 0);
    }
    koerr_Status* get() { return &record; }
    std::string details() const { return record.json != nullptr ? record.json : ""; }
};

// Redirects standard output into a file while it lives.
class StdoutCapture {
public:
    StdoutCapture();
    ~StdoutCapture();
    StdoutCapture(const StdoutCapture&) = delete;
    StdoutCapture& operator=(const StdoutCapture&) = delete;
    // What was written so far.
    std::string text();

private:
    testsupport::TemporaryDirectory directory_;
    int saved_ = -1;
    std::string path_;
};

}  // namespace rpctest

#endif
