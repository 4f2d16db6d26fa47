// The processor a session's connections run: the service's processor with
// its failures kept inside the connection.  Thrift's connection loop ends
// a connection on a Thrift failure but lets any other exception (an
// allocation that fails while a message is read, say) leave the
// connection's thread, which ends the whole host process.
#ifndef MARLET_RPC_CONTAINED_PROCESSOR_H
#define MARLET_RPC_CONTAINED_PROCESSOR_H

#include <thrift/TProcessor.h>

#include <memory>

namespace rpc {

class ContainedProcessor : public apache::thrift::TProcessor {
public:
    explicit ContainedProcessor(std::shared_ptr<apache::thrift::TProcessor> service);

    // As the service's processor, with a standard exception turned into a
    // Thrift failure, so that only this connection is dropped.
    bool process(std::shared_ptr<apache::thrift::protocol::TProtocol> in,
                 std::shared_ptr<apache::thrift::protocol::TProtocol> out,
                 void* connectionContext) override;

private:
    const std::shared_ptr<apache::thrift::TProcessor> service;
};

}  // namespace rpc

#endif
