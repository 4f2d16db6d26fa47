// Calls into the host.  The client reports a connection that failed (a
// time-out, a closed socket, a client already broken) as
// marleterr_rpcConnectFailed, or as a positive errno; any other negative
// code is the host's refusal of one request and says nothing about the
// connection.
#include "tools/ptpd_wrapper/host_relay.h"

#include <cstdio>
#include <cstdlib>

#include "marlet/koerr_codes.h"
#include "marlet/trsubproc_client.h"

namespace ptpd {
namespace {

// Logs a refusal, releases the details.
CallOutcome finish(const char* call, koerr_Status* status) {
    const int code = status->code;
    CallOutcome outcome = CallOutcome::done;
    if (code == marleterr_rpcConnectFailed || code > 0) {
        outcome = CallOutcome::connectionLost;
    } else if (code < 0) {
        std::fprintf(stderr, "ptpd_wrapper: %s refused by the host with code %d: %s\n", call, code,
                     status->json != nullptr ? status->json : "");
        outcome = CallOutcome::refused;
    }
    if (status->json != nullptr) status->reallocate(status, 0);
    return outcome;
}

}  // namespace

CallOutcome HostRelay::setTRQuality(const QualityReport& quality) {
    koerr_Status status = KOERR_STATUS_INIT;
    trsubprocClient_setTRQuality(
        static_cast<int8_t>(quality.portState), static_cast<int8_t>(quality.clockAccuracy),
        static_cast<int8_t>(quality.instanceClockAccuracy),
        static_cast<int16_t>(quality.offsetScaledLogVariance), quality.reason.c_str(), &status);
    return finish("setTRQuality", &status);
}

CallOutcome HostRelay::adjustTime(const OffsetSample& sample) {
    koerr_Status status = KOERR_STATUS_INIT;
    trsubprocClient_adjustTime(sample.trNanos, sample.tkNanos, &status);
    return finish("adjustTime", &status);
}

CallOutcome HostRelay::updateMetaData(const std::string& json) {
    koerr_Status status = KOERR_STATUS_INIT;
    trsubprocClient_updateMetaData(json.c_str(), &status);
    return finish("updateMetaData", &status);
}

CallOutcome HostRelay::isSelected(bool* selected) {
    koerr_Status status = KOERR_STATUS_INIT;
    const bool answer = trsubprocClient_isTrSelectedByZel(&status);
    const CallOutcome outcome = finish("isTrSelectedByZel", &status);
    if (outcome == CallOutcome::done) *selected = answer;
    return outcome;
}

CallOutcome HostRelay::selectedMetaData(std::string* json) {
    koerr_Status status = KOERR_STATUS_INIT;
    char* text = trsubprocClient_getSelectedTRMetaData(&status);
    const CallOutcome outcome = finish("getSelectedTRMetaData", &status);
    if (outcome == CallOutcome::done) *json = text != nullptr ? text : "";
    std::free(text);
    return outcome;
}

}  // namespace ptpd
