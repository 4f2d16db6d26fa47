// The files the linuxptp engine generates for one instance in the run
// directory: ptp4l's configuration, ptp4l's management socket and the
// engine's own client socket.  They are removed when the object goes, so
// nothing is left behind on any way out of the engine.
#ifndef MARLET_TOOLS_PTPD_WRAPPER_LINUXPTP_RUN_FILES_H
#define MARLET_TOOLS_PTPD_WRAPPER_LINUXPTP_RUN_FILES_H

#include <string>

namespace ptpd::linuxptp {

class RunFiles {
public:
    // Creates the run directory when missing.  The names carry instanceName
    // (characters unfit for a file name replaced) and the process id:
    // "ptp4l-<instanceName>-<pid>.conf", ".sock", ".client".  Throws
    // std::system_error when the directory cannot be made.
    RunFiles(const std::string& runDirectory, const std::string& instanceName);
    ~RunFiles();
    RunFiles(const RunFiles&) = delete;
    RunFiles& operator=(const RunFiles&) = delete;

    const std::string& configFile() const { return configFile_; }
    const std::string& serverSocket() const { return serverSocket_; }
    const std::string& clientSocket() const { return clientSocket_; }

    // Writes text to path through a temporary file and a rename, so a
    // reader never sees half a file; throws std::system_error.
    static void writeAtomically(const std::string& path, const std::string& text);

private:
    std::string configFile_;
    std::string serverSocket_;
    std::string clientSocket_;
};

}  // namespace ptpd::linuxptp

#endif
