// The chrony bridge.  Samples leave at once and without blocking: chronyd
// drops a sample older than its refclock's poll interval allows, and a
// stalled chronyd must not hold up the plug-in's call.
#include "tools/reference_host/chrony_bridge.h"

#include <cjson/cJSON.h>
#include <fcntl.h>
#include <pwd.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstring>

#include "tools/reference_host/call_log.h"

namespace refhost {

static_assert(sizeof(ChronySockSample) == sizeof(struct timeval) + sizeof(double) + 4 * sizeof(int),
              "chronyd reads the sample as one packed structure");
static_assert(offsetof(ChronySockSample, offset) == sizeof(struct timeval), "");

namespace {

constexpr int64_t nanosPerSecond = 1000000000;

// tkNanos is a system-clock time since the epoch; a negative one (before
// 1970) still gets microseconds in [0, 1e6), as a timeval must have.
struct timeval timevalOf(int64_t nanos) {
    int64_t seconds = nanos / nanosPerSecond;
    int64_t rest = nanos % nanosPerSecond;
    if (rest < 0) {
        rest += nanosPerSecond;
        --seconds;
    }
    struct timeval tv {};
    tv.tv_sec = static_cast<time_t>(seconds);
    tv.tv_usec = static_cast<suseconds_t>(rest / 1000);
    return tv;
}

bool flagIsSet(const cJSON* root, const char* name) {
    return cJSON_IsTrue(cJSON_GetObjectItemCaseSensitive(root, name));
}

// "nobody (uid 65534)", or "uid 998" for a user without a name.
std::string effectiveUser() {
    const uid_t uid = geteuid();
    struct passwd entry {};
    struct passwd* found = nullptr;
    char buffer[4096];
    const std::string number = "uid " + std::to_string(uid);
    if (getpwuid_r(uid, &entry, buffer, sizeof buffer, &found) != 0 || found == nullptr)
        return number;
    return std::string(found->pw_name) + " (" + number + ")";
}

}  // namespace

ChronySockSample chronySample(int64_t trNanos, int64_t tkNanos, ChronyLeap leap) {
    ChronySockSample sample{};
    sample.tv = timevalOf(tkNanos);
    // The offset is a property of the clock, not of the instant: the
    // nanoseconds the timeval cannot hold do not change it.
    sample.offset = static_cast<double>(trNanos - tkNanos) / nanosPerSecond;
    sample.pulse = 0;
    sample.leap = leap;
    sample.magic = chronySockMagic;
    return sample;
}

ChronyLeap leapInMetaData(const std::string& jsonMetaData) {
    cJSON* root = cJSON_Parse(jsonMetaData.c_str());
    const ChronyLeap leap = flagIsSet(root, "leap61")   ? chronyLeapInsert
                            : flagIsSet(root, "leap59") ? chronyLeapDelete
                                                        : chronyLeapNone;
    cJSON_Delete(root);
    return leap;
}

std::string engineInMetaData(const std::string& jsonMetaData) {
    cJSON* root = cJSON_Parse(jsonMetaData.c_str());
    const cJSON* engine = cJSON_GetObjectItemCaseSensitive(root, "engine");
    std::string name = cJSON_IsString(engine) ? engine->valuestring : "";
    cJSON_Delete(root);
    return name;
}

std::string sendFailureText(int error, const std::string& path) {
    const std::string text = std::strerror(error);
    if (error == ENOENT || error == ECONNREFUSED) return text + " (chronyd not running?)";
    if (error == EACCES || error == EPERM) {
        return text + " (" + effectiveUser() + " may not write " + path +
               " or search a directory above it)";
    }
    return text;
}

ChronyBridge& ChronyBridge::get() {
    static ChronyBridge bridge;
    return bridge;
}

ChronyBridge::~ChronyBridge() {
    if (fd_ >= 0) close(fd_);
}

void ChronyBridge::configure(const std::string& socketPath, bool allowSimulatedTime) {
    std::lock_guard<std::mutex> lock(mutex_);
    path_ = socketPath;
    allowSimulated_ = allowSimulatedTime;
    if (fd_ < 0) fd_ = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
}

void ChronyBridge::offer(const std::string& label, const std::string& engine,
                         const ChronySockSample& sample) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (path_.empty()) return;
    if (engine.empty() || (engine == simulatedEngine && !allowSimulated_)) {
        noteRefused(label, engine);
        return;
    }
    sendLocked(label, sample);
}

void ChronyBridge::send(const std::string& label, const ChronySockSample& sample) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (path_.empty()) return;
    sendLocked(label, sample);
}

// With mutex_ held.
void ChronyBridge::sendLocked(const std::string& label, const ChronySockSample& sample) {
    struct sockaddr_un address {};
    address.sun_family = AF_UNIX;
    int error = 0;
    if (fd_ < 0) {
        error = EBADF;
    } else if (path_.size() >= sizeof address.sun_path) {
        error = ENAMETOOLONG;
    } else {
        std::memcpy(address.sun_path, path_.c_str(), path_.size() + 1);
        const ssize_t n =
            sendto(fd_, &sample, sizeof sample, MSG_NOSIGNAL,
                   reinterpret_cast<const struct sockaddr*>(&address), sizeof address);
        error = n == static_cast<ssize_t>(sizeof sample) ? 0 : n < 0 ? errno : EMSGSIZE;
    }
    ++(error == 0 ? sent_ : lost_);
    noteOutcome(label, error);
}

// With mutex_ held.
void ChronyBridge::noteOutcome(const std::string& label, int error) {
    if (error == 0) {
        if (reach_ != Reach::reachable) logLine("chrony", "socket " + path_, "samples arrive");
        if (source_ != label) logLine("chrony", "source " + label, "");
        reach_ = Reach::reachable;
        source_ = label;
        lastError_.clear();
        return;
    }
    const std::string text = sendFailureText(error, path_);
    if (reach_ != Reach::unreachable || text != lastError_) {
        logLine("chrony", "socket " + path_, "samples lost: " + text);
    }
    reach_ = Reach::unreachable;
    lastError_ = text;
}

// With mutex_ held.  Said once for each instance and engine.
void ChronyBridge::noteRefused(const std::string& label, const std::string& engine) {
    ++refused_;
    if (!refusedSources_.insert(label + "\n" + engine).second) return;
    if (engine.empty()) {
        logLine("chrony", "source " + label,
                "samples refused: its metadata names no engine yet, and only a known engine's "
                "time is sent");
    } else {
        logLine("chrony", "source " + label,
                "samples refused: its engine is \"" + engine +
                    "\", which makes up its time; --allow-simulated-time sends them");
    }
}

int ChronyBridge::samplesRefused() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return refused_;
}

std::string ChronyBridge::statusText() const {
    std::lock_guard<std::mutex> lock(mutex_);
    std::string text = "chrony sent " + std::to_string(sent_) + ", failed " + std::to_string(lost_);
    if (lost_ > 0 && !lastError_.empty()) text += " (" + lastError_ + ")";
    if (refused_ > 0) text += ", refused " + std::to_string(refused_);
    return text;
}

int ChronyBridge::samplesSent() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return sent_;
}

int ChronyBridge::samplesLost() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return lost_;
}

}  // namespace refhost
