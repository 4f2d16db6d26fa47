// Forwarding of the five trsubproc methods into the host API.
#include "rpc/trsubproc_server_handler.h"

#include <cstdlib>
#include <cstring>

#include "rpc/host_functions.h"
#include "rpc/host_status.h"
#include "rpc/quality_conversion.h"

namespace rpc {
namespace {

constexpr uint8_t ptpStateSlave = 9;
constexpr double noValue = -2.0;

bool sameQuality(const TRQuality& a, const TRQuality& b) {
    return a.instanceAccuracy == b.instanceAccuracy &&
           a.slaveClockAccuracy == b.slaveClockAccuracy && a.deviation == b.deviation;
}

// Storage for a host record of which only the first byte is defined.
union SelectionStorage {
    TRSelectionData data;
    alignas(8) unsigned char bytes[TR_SELECTION_DATA_STORAGE];
};

// Takes over the host's text, freeing it with the allocator's partner.
std::string takeHostText(char* text) {
    if (text == nullptr) return std::string();
    struct FreeOnExit {
        char* text;
        ~FreeOnExit() { std::free(text); }
    } owner{text};
    return std::string(text);
}

}  // namespace

TRQuality qualityFromReport(uint8_t ptpState, uint8_t clockAccuracy, uint8_t instanceClockAccuracy,
                            uint16_t offsetScaledLogVariance) {
    TRQuality quality;
    quality.instanceAccuracy = clockAccuracyToSeconds(instanceClockAccuracy);
    quality.slaveClockAccuracy =
        ptpState == ptpStateSlave ? clockAccuracyToSeconds(clockAccuracy) : noValue;
    quality.deviation = varianceToDeviation(offsetScaledLogVariance);
    return quality;
}

trsubprocServerHandler::trsubprocServerHandler(void* id)
    : trInstanceId(id), lastQuality{noValue, noValue, noValue} {}

trsubprocServerHandler::~trsubprocServerHandler() = default;

void trsubprocServerHandler::adjustTime(int64_t trNanos, int64_t tkNanos) {
    HostStatus status;
    if (auto call = hostFunctions().adjustTime) {
        call(trInstanceId, trNanos, tkNanos, status.get());
    } else {
        reportMissingHostFunction(status.get(), "kozel_adjustTime");
    }
    status.forward();
}

void trsubprocServerHandler::setTRQuality(int8_t ptpState, int8_t clockAccuracy,
                                          int8_t instanceClockAccuracy,
                                          int16_t offsetScaledLogVariance,
                                          const std::string& reasonMsg) {
    // The wire carries the unsigned IEEE 1588 values in signed types.
    const TRQuality quality =
        qualityFromReport(static_cast<uint8_t>(ptpState), static_cast<uint8_t>(clockAccuracy),
                          static_cast<uint8_t>(instanceClockAccuracy),
                          static_cast<uint16_t>(offsetScaledLogVariance));
    HostStatus status;
    {
        std::lock_guard<std::mutex> lock(lastQualityMutex);
        if (sameQuality(quality, lastQuality)) return;
        if (auto call = hostFunctions().setTRQuality) {
            call(trInstanceId, &quality, reasonMsg.c_str(), status.get());
        } else {
            reportMissingHostFunction(status.get(), "kozel_setTRQuality");
        }
        // A refused quality is offered again by the next report.
        if (status.get()->code >= 0) lastQuality = quality;
    }
    status.forward();
}

void trsubprocServerHandler::updateMetaData(const std::string& jsonMetaData) {
    HostStatus status;
    if (auto call = hostFunctions().updateMetaData) {
        call(trInstanceId, jsonMetaData.c_str(), status.get());
    } else {
        reportMissingHostFunction(status.get(), "kozel_updateMetaData");
    }
    status.forward();
}

void trsubprocServerHandler::getSelectedTRMetaData(std::string& result) {
    HostStatus status;
    char* text = nullptr;
    if (auto call = hostFunctions().getSelectedTRMetaData) {
        call(trInstanceId, ::realloc, &text, status.get());
    } else {
        reportMissingHostFunction(status.get(), "kozel_getSelectedTRMetaData");
    }
    // The host's text is released also when the host reports a failure.
    std::string copy = takeHostText(text);
    status.forward();
    result.swap(copy);
}

bool trsubprocServerHandler::isTrSelectedByZel() {
    HostStatus status;
    SelectionStorage selection;
    if (auto call = hostFunctions().getTRSelectionData) {
        call(trInstanceId, &selection.data, status.get());
    } else {
        reportMissingHostFunction(status.get(), "kozel_getTRSelectionData");
    }
    status.forward();
    return selection.data.selected != 0;
}

}  // namespace rpc
