// Calls into the host.  A negative status is the host's refusal of one
// request; a positive one is the errno of a broken connection.
#include "tools/ptpd_wrapper/host_relay.h"

#include <cstdio>
#include <cstdlib>

#include "rpc/trsubproc_client.h"

namespace ptpd {

bool HostRelay::finish(const char* call, koerr_Status* status) {
    const int code = status->code;
    if (code < 0) {
        std::fprintf(stderr, "ptpd_wrapper: %s refused by the host with code %d: %s\n", call, code,
                     status->json != nullptr ? status->json : "");
    } else if (code > 0) {
        std::fprintf(stderr,
                     "ptpd_wrapper: %s failed (errno %d); connection to the host lost, "
                     "no further calls\n",
                     call, code);
        broken_ = true;
    }
    if (status->json != nullptr) status->reallocate(status, 0);
    return code == 0;
}

void HostRelay::setTRQuality(const QualityReport& quality) {
    if (!callable()) return;
    koerr_Status status = KOERR_STATUS_INIT;
    trsubprocClient_setTRQuality(static_cast<int8_t>(quality.portState),
                                 static_cast<int8_t>(quality.clockAccuracy),
                                 static_cast<int8_t>(quality.instanceClockAccuracy),
                                 static_cast<int16_t>(quality.offsetScaledLogVariance),
                                 quality.reason.c_str(), &status);
    finish("setTRQuality", &status);
}

void HostRelay::adjustTime(const OffsetSample& sample) {
    if (!callable()) return;
    koerr_Status status = KOERR_STATUS_INIT;
    trsubprocClient_adjustTime(sample.trNanos, sample.tkNanos, &status);
    finish("adjustTime", &status);
}

void HostRelay::updateMetaData(const std::string& json) {
    if (!callable()) return;
    koerr_Status status = KOERR_STATUS_INIT;
    trsubprocClient_updateMetaData(json.c_str(), &status);
    finish("updateMetaData", &status);
}

bool HostRelay::isSelected(bool* selected) {
    if (!callable()) return false;
    koerr_Status status = KOERR_STATUS_INIT;
    const bool answer = trsubprocClient_isTrSelectedByZel(&status);
    if (!finish("isTrSelectedByZel", &status)) return false;
    *selected = answer;
    return true;
}

bool HostRelay::selectedMetaData(std::string* json) {
    if (!callable()) return false;
    koerr_Status status = KOERR_STATUS_INIT;
    char* text = trsubprocClient_getSelectedTRMetaData(&status);
    const bool ok = finish("getSelectedTRMetaData", &status);
    if (ok) *json = text != nullptr ? text : "";
    std::free(text);
    return ok;
}

}  // namespace ptpd
