// Two network namespaces joined by a veth pair, for PTP traffic that stays
// inside the test: unique names per run, removed when the object goes (and
// pairs left by test processes that died are removed at the next start).
#ifndef MARLET_TESTS_TOOLS_PTPD_WRAPPER_LINUXPTP_NETNS_PAIR_H
#define MARLET_TESTS_TOOLS_PTPD_WRAPPER_LINUXPTP_NETNS_PAIR_H

#include <string>
#include <vector>

namespace linuxptptest {

class NetnsPair {
public:
    // Throws std::runtime_error, naming the failed command, when a step fails.
    NetnsPair();
    ~NetnsPair();
    NetnsPair(const NetnsPair&) = delete;
    NetnsPair& operator=(const NetnsPair&) = delete;

    // Namespace and interface of each end.
    const std::string& masterNamespace() const { return masterNs_; }
    const std::string& slaveNamespace() const { return slaveNs_; }
    const std::string& masterInterface() const { return masterIf_; }
    const std::string& slaveInterface() const { return slaveIf_; }

    // Deletes the veth pair (both ends), and creates it again under the
    // same names and addresses, as a driver reload would: both interfaces
    // then have new indexes.
    void deleteLink();
    void addLink();

private:
    std::string masterNs_, slaveNs_, masterIf_, slaveIf_;
};

// Why these tests cannot run here, or empty when they can (root, ip, ptp4l,
// network namespaces).
std::string netnsUnavailableReason();

// Moves the calling thread (and what it forks later) into the namespace.
void enterNamespace(const std::string& name);

// Runs a command and waits; throws std::runtime_error when it fails.
void runCommand(const std::vector<std::string>& argv);

}  // namespace linuxptptest

#endif
