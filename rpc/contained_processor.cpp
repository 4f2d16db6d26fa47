// Keeping a connection's failures inside the connection.
#include "rpc/contained_processor.h"

#include <thrift/Thrift.h>

#include <exception>
#include <memory>
#include <string>
#include <utility>

namespace rpc {
namespace {

using apache::thrift::protocol::TProtocol;

// A handle that does not own: the caller's handle keeps the object alive.
std::shared_ptr<TProtocol> borrowed(const std::shared_ptr<TProtocol>& owner) {
    return std::shared_ptr<TProtocol>(std::shared_ptr<TProtocol>(), owner.get());
}

}  // namespace

ContainedProcessor::ContainedProcessor(std::shared_ptr<apache::thrift::TProcessor> service)
    : service(std::move(service)) {}

bool ContainedProcessor::process(std::shared_ptr<apache::thrift::protocol::TProtocol> in,
                                 std::shared_ptr<apache::thrift::protocol::TProtocol> out,
                                 void* connectionContext) {
    try {
        // This call's parameters keep both protocols alive throughout, and
        // the service's processor keeps no handle beyond the call.  Owning
        // copies would add the only reference counting on these objects
        // outside the Thrift library, which ThreadSanitizer cannot pair
        // with the library's own (uninstrumented) counting.
        return service->process(borrowed(in), borrowed(out), connectionContext);
    } catch (const apache::thrift::TException&) {
        throw;
    } catch (const std::exception& failure) {
        // The message is lost part way; the connection cannot go on.
        throw apache::thrift::TException(std::string("connection dropped: ") + failure.what());
    }
}

}  // namespace rpc
