// The script a test daemon runs: client calls given as command-line words,
// each printed with its outcome on standard output.
#ifndef MARLET_TOOLS_TEST_DAEMON_SCRIPT_H
#define MARLET_TOOLS_TEST_DAEMON_SCRIPT_H

#include <string>
#include <vector>

namespace testdaemon {

struct Connection {
    std::string instID;
    std::string rpcServerInst;
};

// Runs the steps in order; returns false on a step it does not know.
//   adjustTime TR TK | setTRQuality STATE ACCURACY INSTANCE_ACCURACY VARIANCE REASON
//   updateMetaData TEXT | getSelectedTRMetaData | isTrSelectedByZel
//   initialize | finalize | await (reads one line from standard input)
bool runScript(const Connection& connection, const std::vector<std::string>& steps);

}  // namespace testdaemon

#endif
