// marlet-test-daemon: stands in for the PTP daemon.  It is started with the
// daemon's command line ("instID" ID "rpcServerInst" N), connects through
// libmarlet.so's client, runs the script that follows, and finalizes.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "marlet/trsubproc_client.h"
#include "tools/test_daemon/daemon_script.h"

int main(int argc, char** argv) {
    if (argc < 5 || std::strcmp(argv[1], "instID") != 0 ||
        std::strcmp(argv[3], "rpcServerInst") != 0) {
        std::fprintf(stderr, "usage: %s instID ID rpcServerInst N [steps...]\n", argv[0]);
        return 2;
    }
    const testdaemon::Connection connection{argv[2], argv[4]};
    const std::vector<std::string> script(argv + 5, argv + argc);
    const int32_t result =
        trsubprocClient_initialize(connection.instID.c_str(), connection.rpcServerInst.c_str());
    std::printf("initialize result=%d\n", static_cast<int>(result));
    std::fflush(stdout);
    const bool ran = testdaemon::runScript(connection, script);
    trsubprocClient_finalize();
    return ran ? 0 : 2;
}
