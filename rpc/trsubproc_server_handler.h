// Server side of the trsubproc service: forwards each request of the PTP
// daemon into the host for the session's time-reference instance.
#ifndef MARLET_RPC_TRSUBPROC_SERVER_HANDLER_H
#define MARLET_RPC_TRSUBPROC_SERVER_HANDLER_H

#include <mutex>
#include <string>

#include "marlet/host_api.h"
#include "rpc/gen-cpp/trsubproc.h"

namespace rpc {

class trsubprocServerHandler : virtual public trsubproc::trsubprocIf {
public:
    explicit trsubprocServerHandler(void* trInstanceId);
    ~trsubprocServerHandler() override;

    void adjustTime(int64_t trNanos, int64_t tkNanos) override;
    void setTRQuality(int8_t ptpState, int8_t clockAccuracy, int8_t instanceClockAccuracy,
                      int16_t offsetScaledLogVariance, const std::string& reasonMsg) override;
    void updateMetaData(const std::string& jsonMetaData) override;
    void getSelectedTRMetaData(std::string& result) override;
    bool isTrSelectedByZel() override;

private:
    void* const trInstanceId;
    // All connections of a session share the handler; the lock keeps the
    // compare with lastQuality, the host call and the update together.
    std::mutex lastQualityMutex;
    TRQuality lastQuality;
};

// The quality a report stands for (IEEE 1588 port state 9 is SLAVE).
TRQuality qualityFromReport(uint8_t ptpState, uint8_t clockAccuracy, uint8_t instanceClockAccuracy,
                            uint16_t offsetScaledLogVariance);

}  // namespace rpc

#endif
