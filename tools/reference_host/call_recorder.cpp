// Writing the record of host calls.  The file is written with plain
// write(2) rather than stdio so that no line waits in a buffer: what a
// killed host recorded is in the file.
#include "tools/reference_host/call_recorder.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <new>

#include "support/utc_text/utc_text.h"
#include "support/write_all/write_all.h"

namespace refhost {

RecordValues::RecordValues() : object_(cJSON_CreateObject()) {
    if (!object_) throw std::bad_alloc();
}

void RecordValues::add(const char* name, cJSON* item) {
    if (item == nullptr || !cJSON_AddItemToObject(object_.get(), name, item)) {
        cJSON_Delete(item);
        throw std::bad_alloc();
    }
}

RecordValues& RecordValues::integer(const char* name, int64_t value) {
    add(name, cJSON_CreateRaw(std::to_string(value).c_str()));
    return *this;
}

RecordValues& RecordValues::number(const char* name, double value) {
    add(name, cJSON_CreateNumber(value));
    return *this;
}

RecordValues& RecordValues::text(const char* name, const std::string& value) {
    add(name, cJSON_CreateString(value.c_str()));
    return *this;
}

RecordValues& RecordValues::flag(const char* name, bool value) {
    add(name, cJSON_CreateBool(value));
    return *this;
}

RecordValues& RecordValues::document(const char* name, const std::string& jsonText) {
    // The whole text must be one JSON value: cJSON_Parse alone would take
    // "{} trailing words" for {}.
    cJSON* parsed = cJSON_ParseWithOpts(jsonText.c_str(), nullptr, true);
    add(name, parsed != nullptr ? parsed : cJSON_CreateString(jsonText.c_str()));
    return *this;
}

RecordValues& RecordValues::null(const char* name) {
    add(name, cJSON_CreateNull());
    return *this;
}

namespace {

int64_t nanosecondsOf(clockid_t clock) {
    struct timespec now {};
    clock_gettime(clock, &now);
    return static_cast<int64_t>(now.tv_sec) * 1000000000 + now.tv_nsec;
}

}  // namespace

RecordTime RecordTime::now() {
    return {nanosecondsOf(CLOCK_REALTIME), nanosecondsOf(CLOCK_MONOTONIC)};
}

std::string recordLine(const RecordTime& at, const std::string& instance, const std::string& call,
                       const RecordValues& values) {
    // Built as a JSON document, so that no instance label or metadata text
    // can break the line or add members of its own.
    cJSON* root = cJSON_CreateObject();
    if (root == nullptr) throw std::bad_alloc();
    const bool built =
        cJSON_AddStringToObject(root, "wallTime", timetext::utcText(at.wallNs).c_str()) !=
            nullptr &&
        cJSON_AddRawToObject(root, "monotonicNs", std::to_string(at.monotonicNs).c_str()) !=
            nullptr &&
        cJSON_AddStringToObject(root, "instance", instance.c_str()) != nullptr &&
        cJSON_AddStringToObject(root, "call", call.c_str()) != nullptr &&
        cJSON_AddItemToObject(root, "values", cJSON_Duplicate(values.object(), true));
    char* text = built ? cJSON_PrintUnformatted(root) : nullptr;
    cJSON_Delete(root);
    if (text == nullptr) throw std::bad_alloc();
    std::string line = text;
    cJSON_free(text);
    return line;
}

CallRecorder& CallRecorder::get() {
    static CallRecorder recorder;
    return recorder;
}

CallRecorder::~CallRecorder() {
    if (fd_ >= 0) ::close(fd_);
}

bool CallRecorder::open(const std::string& path, std::string* error) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) {
        *error = "cannot write the record " + path + ": " + std::strerror(errno);
        return false;
    }
    if (fd_ >= 0) ::close(fd_);
    fd_ = fd;
    path_ = path;
    return true;
}

void CallRecorder::record(const std::string& instance, const std::string& call,
                          const RecordValues& values) {
    if (!active()) return;
    // The time is taken under the lock, so that the file is in time order.
    std::lock_guard<std::mutex> lock(mutex_);
    const std::string line = recordLine(RecordTime::now(), instance, call, values) + "\n";
    if (fileio::writeAll(fd_, line)) return;
    if (lost_++ == 0) {
        std::fprintf(stderr, "cannot write the record %s: %s; lines are lost\n", path_.c_str(),
                     std::strerror(errno));
    }
}

void CallRecorder::noteLost() {
    std::lock_guard<std::mutex> lock(mutex_);
    ++lost_;
}

int CallRecorder::linesLost() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return lost_;
}

}  // namespace refhost
