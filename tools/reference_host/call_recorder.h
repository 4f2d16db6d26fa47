// The record of a run (--record FILE): every call the plug-in makes into the
// host, as one JSON object a line, for marlet-plot and for scripts:
//
// {"wallTime": "2024-05-01T12:00:07.123456789Z", "monotonicNs": 81234567890,
//  "instance": "#1 eth0", "call": "adjustTime",
//  "values": {"trNanos": 1714564807123456789, "tkNanos": 1714564807123456801,
//             "offsetNs": 12}}
//
// updateMetaData's values.metaData is the daemon's JSON as it came, so the
// record carries its clockState (LOCKED, HOLDOVER, FREERUN) with its
// reason, grandmasterIdentity and grandmasterLost, which marlet-plot
// draws; setTRQuality's values.reason begins with the clock state's word.
//
// Integers are written with all their digits (a double would round the
// nanoseconds of a wall time); wallTime is UTC, monotonicNs CLOCK_MONOTONIC.
// Lines appear in the order of their monotonicNs.
#ifndef MARLET_TOOLS_REFERENCE_HOST_CALL_RECORDER_H
#define MARLET_TOOLS_REFERENCE_HOST_CALL_RECORDER_H

#include <cjson/cJSON.h>

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

namespace refhost {

// The "values" member of one record.
class RecordValues {
public:
    RecordValues();
    RecordValues& integer(const char* name, int64_t value);
    RecordValues& number(const char* name, double value);
    RecordValues& text(const char* name, const std::string& value);
    RecordValues& flag(const char* name, bool value);
    // The text's JSON value; a text that is not JSON is kept as a string.
    RecordValues& document(const char* name, const std::string& jsonText);
    RecordValues& null(const char* name);

    const cJSON* object() const { return object_.get(); }

private:
    void add(const char* name, cJSON* item);

    struct Deleter {
        void operator()(cJSON* item) const { cJSON_Delete(item); }
    };
    std::unique_ptr<cJSON, Deleter> object_;
};

struct RecordTime {
    int64_t wallNs = 0;       // CLOCK_REALTIME
    int64_t monotonicNs = 0;  // CLOCK_MONOTONIC
    static RecordTime now();
};

// One record as a line of text, without the line feed.
std::string recordLine(const RecordTime& at, const std::string& instance, const std::string& call,
                       const RecordValues& values);

class CallRecorder {
public:
    // The process's recorder; it records nothing until opened.
    static CallRecorder& get();
    CallRecorder() = default;
    ~CallRecorder();
    CallRecorder(const CallRecorder&) = delete;
    CallRecorder& operator=(const CallRecorder&) = delete;

    // Creates or empties the file.  Called before the instances start,
    // since active() is read without the lock.
    bool open(const std::string& path, std::string* error);
    bool active() const { return fd_ >= 0; }

    // Writes the line at once, whole, with one write: the file holds every
    // call up to the last even when the host is killed.  Safe from any
    // thread; a failed write costs the line and one message.
    void record(const std::string& instance, const std::string& call, const RecordValues& values);

    // A line that could not even be made (no memory) is lost as well.
    void noteLost();
    int linesLost() const;

private:
    int fd_ = -1;
    std::string path_;
    mutable std::mutex mutex_;
    int lost_ = 0;
};

}  // namespace refhost

#endif
