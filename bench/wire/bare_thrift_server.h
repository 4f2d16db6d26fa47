// A bare Thrift threaded server of the trsubproc service: the generated
// empty handler, and the transports, protocol and threads a product session
// uses, with nothing of the product around them.
#ifndef MARLET_BENCH_BARE_THRIFT_SERVER_H
#define MARLET_BENCH_BARE_THRIFT_SERVER_H

#include <memory>
#include <string>
#include <thread>

namespace apache {
namespace thrift {
namespace server {
class TThreadedServer;
}
}  // namespace thrift
}  // namespace apache
namespace trsubproc {
class trsubprocIf;
}

namespace bench {

class BareThriftServer {
public:
    // Returns once the socket listens; throws std::runtime_error if it
    // does not.  Without a handler, the generated empty one answers.
    explicit BareThriftServer(const std::string& path,
                              std::shared_ptr<trsubproc::trsubprocIf> handler = nullptr);
    ~BareThriftServer();
    BareThriftServer(const BareThriftServer&) = delete;
    BareThriftServer& operator=(const BareThriftServer&) = delete;

    // Thrift's stop, then the end of the serving thread.
    void stop();

private:
    std::shared_ptr<apache::thrift::server::TThreadedServer> server;
    std::thread serving;
};

}  // namespace bench

#endif
