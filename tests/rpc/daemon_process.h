// Runs marlet-test-daemon as a separate process with its standard input
// and output connected to the test.
#ifndef MARLET_TESTS_RPC_DAEMON_PROCESS_H
#define MARLET_TESTS_RPC_DAEMON_PROCESS_H

#include <sys/types.h>

#include <chrono>
#include <string>
#include <utility>
#include <vector>

namespace rpctest {

class DaemonProcess {
public:
    DaemonProcess(const std::vector<std::string>& arguments,
                  const std::vector<std::pair<std::string, std::string>>& environment = {});
    ~DaemonProcess();
    DaemonProcess(const DaemonProcess&) = delete;
    DaemonProcess& operator=(const DaemonProcess&) = delete;

    bool started() const { return pid_ > 0; }
    // The next output line without its newline; false on timeout or end.
    bool readLine(std::string* line, std::chrono::milliseconds timeout);
    void writeLine(const std::string& line);
    // Every remaining output line, then the exit status.
    std::vector<std::string> readToEnd(std::chrono::milliseconds timeout);
    int wait();

private:
    pid_t pid_ = -1;
    int input_ = -1;
    int output_ = -1;
    std::string pending_;
};

}  // namespace rpctest

#endif
