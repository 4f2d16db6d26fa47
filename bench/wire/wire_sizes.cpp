// Encodes one call of each method into memory and lets a processor with
// the generated empty handler answer it.
#include "bench/wire/wire_sizes.h"

#include <thrift/protocol/TBinaryProtocol.h>
#include <thrift/transport/TBufferTransports.h>

#include <algorithm>
#include <functional>
#include <memory>

#include "bench/gen-cpp/trsubproc.h"
#include "bench/wire/call_arguments.h"

namespace bench {
namespace {

using apache::thrift::protocol::TBinaryProtocol;
using apache::thrift::transport::TMemoryBuffer;

MessageSizes sizesOf(const std::function<void(trsubproc::trsubprocClient&)>& send) {
    auto request = std::make_shared<TMemoryBuffer>();
    trsubproc::trsubprocClient client(std::make_shared<TBinaryProtocol>(request));
    send(client);
    MessageSizes sizes;
    sizes.request = request->available_read();

    auto reply = std::make_shared<TMemoryBuffer>();
    trsubproc::trsubprocProcessor processor(std::make_shared<trsubproc::trsubprocNull>());
    processor.process(std::make_shared<TBinaryProtocol>(request),
                      std::make_shared<TBinaryProtocol>(reply), nullptr);
    sizes.reply = reply->available_read();
    return sizes;
}

}  // namespace

size_t WireSizes::largest() const {
    return std::max(
        {setTRQuality.request, setTRQuality.reply, adjustTime.request, adjustTime.reply});
}

WireSizes measureWireSizes() {
    WireSizes sizes;
    const QualityArguments quality = qualityForCall(0);
    sizes.setTRQuality = sizesOf([&](trsubproc::trsubprocClient& client) {
        client.send_setTRQuality(quality.ptpState, quality.clockAccuracy,
                                 quality.instanceClockAccuracy, quality.offsetScaledLogVariance,
                                 quality.reasonMsg);
    });
    sizes.adjustTime = sizesOf([](trsubproc::trsubprocClient& client) {
        client.send_adjustTime(benchTrNanos, benchTkNanos);
    });
    return sizes;
}

}  // namespace bench
