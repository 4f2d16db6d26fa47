// A bare Thrift client of the trsubproc service over a Unix-domain TSocket
// with the binary protocol: unbuffered as the product's client is, or with
// a buffered transport between them for comparison.
#ifndef MARLET_BENCH_BARE_THRIFT_CLIENT_H
#define MARLET_BENCH_BARE_THRIFT_CLIENT_H

#include <memory>
#include <string>

#include "bench/wire/call_arguments.h"

namespace apache {
namespace thrift {
namespace transport {
class TTransport;
}
}  // namespace thrift
}  // namespace apache
namespace trsubproc {
class trsubprocClient;
}

namespace bench {

class BareThriftClient {
public:
    // Connects; throws a Thrift exception when it cannot.
    BareThriftClient(const std::string& path, bool buffered);
    ~BareThriftClient();
    BareThriftClient(const BareThriftClient&) = delete;
    BareThriftClient& operator=(const BareThriftClient&) = delete;

    void setTRQuality(const QualityArguments& quality);
    void adjustTime();
    void close();

private:
    std::shared_ptr<apache::thrift::transport::TTransport> transport;
    std::unique_ptr<trsubproc::trsubprocClient> client;
};

}  // namespace bench

#endif
