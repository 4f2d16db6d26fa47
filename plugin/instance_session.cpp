// Passing over instance numbers whose socket names are taken.
#include "plugin/instance_session.h"

#include <syslog.h>

#include <climits>
#include <cstring>

#include "marlet/koerr_codes.h"
#include "marlet/koerr_details.h"

namespace plugin {

namespace {

// A user who holds this many names in a row still cannot stop an instance
// for good: each opening uses the numbers it passes over up.
constexpr int32_t namesPassedOverAtMost = 1024;

const koerr_Origin sessionNotStarted = {__FILE__, __LINE__, "marlet", "marleterr_waitTimedOut"};

void logPassedOver(const void* trInstanceId, int32_t instance, const rpc::SessionStart& start) {
    syslog(
        LOG_WARNING,
        "Thrift server session %lx: socket %s is bound by another socket; instance %d passed over.",
        reinterpret_cast<unsigned long>(trInstanceId), start.socketName.c_str(), instance);
}

}  // namespace

InstanceSession openInstanceSession(void* trInstanceId, int32_t first) {
    InstanceSession opened{rpc::SessionStart(), first, first};
    for (int32_t passedOver = 0;; ++passedOver) {
        opened.start = rpc::startSession(trInstanceId, opened.instance);
        if (!opened.start.nameInUse) break;
        logPassedOver(trInstanceId, opened.instance, opened.start);
        if (passedOver + 1 >= namesPassedOverAtMost || opened.instance == INT32_MAX) {
            rpc::logStartFailure(trInstanceId, opened.instance, opened.start.code);
            opened.nextUnused = opened.instance == INT32_MAX ? INT32_MAX : opened.instance + 1;
            return opened;
        }
        ++opened.instance;
    }
    const bool numberUsed = opened.start.code == 0;
    opened.nextUnused = numberUsed ? opened.instance + 1 : opened.instance;
    return opened;
}

void setSessionFailure(koerr_Status* status, const rpc::SessionStart& start) {
    if (start.code != marleterr_waitTimedOut) {
        koerr_setCode(status, start.code);
        return;
    }
    if (!koerr_setError(status, start.code, &sessionNotStarted, nullptr)) return;
    koerr_GrowHandler grow = {koerr_growAt, status};
    char* position = koerr_reserve(status, 2);
    position = koerr_jsonAddObject(position, "internal_error", &grow);
    position = koerr_jsonAddString(position, "socket", start.socketName.c_str(), &grow);
    if (start.errorNumber != 0) {
        position = koerr_jsonAddString(position, "api", "errno", &grow);
        position = koerr_jsonAddInt(position, "code", start.errorNumber, &grow);
        position = koerr_jsonAddString(position, "string", std::strerror(start.errorNumber), &grow);
    }
    koerr_jsonLeaveObject(position);
}

}  // namespace plugin
