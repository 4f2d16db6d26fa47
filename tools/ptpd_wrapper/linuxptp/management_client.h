// The engine's own management client for ptp4l: a Unix-domain datagram
// socket bound to a path of its own (ptp4l answers to the sender's address)
// and connected to ptp4l's once that exists, that sends one request at a
// time and waits for the matching reply.
// Datagrams that are not the awaited reply (event notifications) are kept
// for nextNotification().
#ifndef MARLET_TOOLS_PTPD_WRAPPER_LINUXPTP_MANAGEMENT_CLIENT_H
#define MARLET_TOOLS_PTPD_WRAPPER_LINUXPTP_MANAGEMENT_CLIENT_H

#include <chrono>
#include <cstdint>
#include <deque>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "tools/ptpd_wrapper/linuxptp/management_message.h"

namespace ptpd::linuxptp {

// A request that got no usable answer: ptp4l not (yet) listening, a time-out,
// a malformed reply, or a MANAGEMENT_ERROR_STATUS.
class ManagementError : public std::runtime_error {
public:
    ManagementError(const std::string& text, bool isErrorStatus = false, uint16_t errorId = 0)
        : std::runtime_error(text), isErrorStatus_(isErrorStatus), errorId_(errorId) {}
    bool isErrorStatus() const { return isErrorStatus_; }
    uint16_t errorId() const { return errorId_; }

private:
    bool isErrorStatus_;
    uint16_t errorId_;
};

class ManagementClient {
public:
    // Binds ownPath (removing a stale socket file there first); throws
    // std::system_error when the socket cannot be made.  Every request
    // carries header.
    ManagementClient(std::string serverPath, std::string ownPath, ManagementHeader header = {});
    ~ManagementClient();
    ManagementClient(const ManagementClient&) = delete;
    ManagementClient& operator=(const ManagementClient&) = delete;

    // Sends one request and returns the reply's dataField.
    std::vector<uint8_t> get(uint16_t id, std::chrono::milliseconds timeout);
    std::vector<uint8_t> set(uint16_t id, const std::vector<uint8_t>& data,
                             std::chrono::milliseconds timeout);

    // The datagram of the last reply to get() or set(), as received.
    const std::vector<uint8_t>& lastReply() const { return lastReply_; }

    // A notification received earlier or within wait; none when nothing came.
    // A malformed datagram is reported as ManagementError.
    std::optional<ManagementReply> nextNotification(std::chrono::milliseconds wait);

    // For a caller that waits on this client together with other
    // descriptors: a notification is ready when one was kept while awaiting
    // a reply, or when the socket is readable; nextNotification(0) takes it.
    bool hasKeptNotification() const { return !notifications_.empty(); }
    int descriptor() const { return socket_; }

private:
    std::vector<uint8_t> exchange(ManagementAction action, uint16_t id,
                                  const std::vector<uint8_t>& data,
                                  std::chrono::milliseconds timeout);
    void send(const std::vector<uint8_t>& datagram);
    // One datagram within wait, or none.
    std::optional<std::vector<uint8_t>> receive(std::chrono::milliseconds wait);

    std::string serverPath_;
    std::string ownPath_;
    int socket_ = -1;
    bool connected_ = false;
    uint16_t nextSequenceId_ = 1;
    PortIdentity identity_;
    ManagementHeader header_;
    std::deque<ManagementReply> notifications_;
    std::vector<uint8_t> lastReply_;
};

}  // namespace ptpd::linuxptp

#endif
