// The files the linuxptp engine generates for one instance in the run
// directory: ptp4l's configuration, ptp4l's management socket, the
// engine's own client socket and the socket ptp4l's slave event monitor
// sends to.  They are removed when the object goes, so
// nothing is left behind on any way out of the engine; files that a daemon
// killed outright left behind are removed by the next daemon with the same
// instance key.
#ifndef MARLET_TOOLS_PTPD_WRAPPER_LINUXPTP_RUN_FILES_H
#define MARLET_TOOLS_PTPD_WRAPPER_LINUXPTP_RUN_FILES_H

#include <string>

namespace ptpd::linuxptp {

class RunFiles {
public:
    // Prepares the run directory (prepareRunDirectory, run_directory.h).
    // Then removes the files of earlier daemons for the same instance whose
    // process no longer runs.  The names carry the instance's key
    // (instanceKey, command_line.h) and the process id:
    // "ptp4l-<key>-<pid>.conf", ".sock", ".client", ".monitor".  Throws
    // std::system_error when the directory cannot be made or read.
    RunFiles(const std::string& runDirectory, const std::string& key);
    ~RunFiles();
    RunFiles(const RunFiles&) = delete;
    RunFiles& operator=(const RunFiles&) = delete;

    const std::string& configFile() const { return configFile_; }
    const std::string& serverSocket() const { return serverSocket_; }
    const std::string& clientSocket() const { return clientSocket_; }
    const std::string& monitorSocket() const { return monitorSocket_; }

private:
    std::string configFile_;
    std::string serverSocket_;
    std::string clientSocket_;
    std::string monitorSocket_;
};

}  // namespace ptpd::linuxptp

#endif
