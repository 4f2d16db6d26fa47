// The reference host's record of host calls: the text of one line, and the
// file as several threads write it at once.
#include "tools/reference_host/call_recorder.h"

#include <cjson/cJSON.h>
#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "tests/common/temporary_directory.h"

namespace {

using refhost::CallRecorder;
using refhost::RecordTime;
using refhost::RecordValues;

// Filling a RecordValues and formatting it are separate steps, and the result is compared whole,
// so member order, spacing and escaping all count. No expected text ends in a line break:
// recordLine leaves that out.
TEST(CallRecord, EachLineIsOneJsonObjectWithItsValuesExact) {
    // 1714564807 whole seconds are 2024-05-01T12:00:07 UTC, and the remaining 123456789 ns become
    // the nine decimals in head.
    const RecordTime at{1714564807123456789, 81234567890};
    // The outer object stays open here, so the expected texts that start with head must close both
    // "values" and the line itself.
    const std::string head =
        R"({"wallTime":"2024-05-01T12:00:07.123456789Z","monotonicNs":81234567890,)";
    const struct {
        const char* what;
        std::string instance;
        std::string call;
        std::function<void(RecordValues&)> fill;
        std::string expected;
    } cases[] = {
        {"integers keep every digit, beyond a double's 53 bits", "#1 eth0", "adjustTime",
         [](RecordValues& v) {
             // Near 1.7e18 neighbouring doubles lie 256 apart, so two times only 12 ns apart would
             // lose their last digits if they passed through one.
             v.integer("trNanos", 1714564807123456789)
                 .integer("tkNanos", 1714564807123456801)
                 .integer("offsetNs", -12);
         },
         head +
             R"("instance":"#1 eth0","call":"adjustTime","values":{"trNanos":1714564807123456789,)"
             R"("tkNanos":1714564807123456801,"offsetNs":-12}})"},
        {"quality numbers, text and flags", "#2 eth1", "setTRQuality",
         [](RecordValues& v) {
             // A number is written in its short form: 2.5e-7 comes out as 2.5e-07, and -2 without
             // a decimal point.
             v.number("instanceAccuracy", 2.5e-7)
                 .number("deviation", -2)
                 .text("reason", "SLAVE")
                 .flag("failureReport", false);
         },
         head +
             R"("instance":"#2 eth1","call":"setTRQuality","values":{"instanceAccuracy":2.5e-07,)"
             R"("deviation":-2,"reason":"SLAVE","failureReport":false}})"},
        {"metadata is embedded as JSON", "#1 eth0", "updateMetaData",
         [](RecordValues& v) {
             // The spaces in this text are gone from the expected line, so a document is parsed
             // and printed again, not pasted in.
             v.document("metaData", R"({"portState": "SLAVE", "meanPathDelayNs": 1230})");
         },
         head + R"("instance":"#1 eth0","call":"updateMetaData","values":{"metaData":)"
                R"({"portState":"SLAVE","meanPathDelayNs":1230}}})"},
        {"metadata that is not JSON is kept as a string", "#1 eth0", "updateMetaData",
         [](RecordValues& v) { v.document("metaData", "{\"cut"); },
         head + R"("instance":"#1 eth0","call":"updateMetaData","values":{"metaData":"{\"cut"}})"},
        {"metadata with words after its JSON is kept as a string", "#1 eth0", "updateMetaData",
         [](RecordValues& v) { v.document("metaData", "{} and more"); },
         head +
             R"("instance":"#1 eth0","call":"updateMetaData","values":{"metaData":"{} and more"}})"},
        {"no answer is null", "#1 eth0", "getSelectedTRMetaData",
         [](RecordValues& v) { v.null("selectedInstance"); },
         head +
             R"("instance":"#1 eth0","call":"getSelectedTRMetaData","values":{"selectedInstance":null}})"},
        {"a label cannot break the line", "#3 a\"b\nc", "getTRSelectionData",
         [](RecordValues& v) { v.flag("selected", true); },
         head +
             R"("instance":"#3 a\"b\nc","call":"getTRSelectionData","values":{"selected":true}})"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        RecordValues values;
        c.fill(values);
        EXPECT_EQ(refhost::recordLine(at, c.instance, c.call, values), c.expected);
    }
}

// A file that cannot be opened gives an empty list, which the caller's check of the line count
// then reports.
std::vector<std::string> linesOf(const std::string& path) {
    std::ifstream in(path);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

TEST(CallRecorderFile, ThreadsRecordingAtOnceLeaveWholeLinesInTimeOrder) {
    testsupport::TemporaryDirectory dir;
    // The old line must vanish when the recorder opens the file; if it were kept, the count below
    // would be 2001 instead of 2000.
    const std::string path = dir.write("record.jsonl", "left from an earlier run\n");
    CallRecorder recorder;
    std::string error;
    ASSERT_TRUE(recorder.open(path, &error)) << error;
    constexpr int threads = 4, callsEach = 500;
    std::vector<std::thread> callers;
    for (int t = 0; t < threads; ++t) {
        // The recorder is shared by reference, but t is copied because the loop changes it while
        // earlier threads run.
        callers.emplace_back([&recorder, t] {
            // Thread 0 becomes "#1 eth0". The check below reads the thread back from the single
            // digit after "#", so this form serves at most nine threads.
            const std::string label = "#" + std::to_string(t + 1) + " eth" + std::to_string(t);
            for (int i = 0; i < callsEach; ++i) {
                RecordValues values;
                // The sequence restarts at 0 in each thread, and the padding makes a line longer
                // than 200 bytes, so that pieces of two mixed lines would show as broken JSON.
                values.integer("sequence", i).text("padding", std::string(200, 'x'));
                recorder.record(label, "adjustTime", values);
            }
        });
    }
    for (std::thread& caller : callers) caller.join();

    // The recorder is still open at this point, so the count is right only if record has already
    // handed its lines to the file.
    const std::vector<std::string> lines = linesOf(path);
    ASSERT_EQ(lines.size(), static_cast<size_t>(threads * callsEach))
        << "the file was not emptied, or lines were lost";
    std::vector<int> nextSequence(threads, 0);
    // Beyond 53 bits a double rounds the time, but rounding never reverses an order; the check
    // below therefore allows equal times.
    double lastMonotonic = 0;
    for (const std::string& line : lines) {
        cJSON* root = cJSON_Parse(line.c_str());
        ASSERT_NE(root, nullptr) << line;
        const cJSON* instance = cJSON_GetObjectItem(root, "instance");
        const cJSON* monotonic = cJSON_GetObjectItem(root, "monotonicNs");
        // cJSON gives null for a member looked up in a null object, so a line without "values"
        // fails the type check below instead of crashing.
        const cJSON* sequence =
            cJSON_GetObjectItem(cJSON_GetObjectItem(root, "values"), "sequence");
        ASSERT_TRUE(cJSON_IsString(instance) && cJSON_IsNumber(monotonic) &&
                    cJSON_IsNumber(sequence))
            << line;
        // For "#2 eth1" this is '2' - '1' = 1, the index of the thread that wrote the line. The
        // range check must come before it indexes nextSequence.
        const int thread = instance->valuestring[1] - '1';
        ASSERT_TRUE(thread >= 0 && thread < threads) << line;
        EXPECT_EQ(sequence->valueint, nextSequence[thread]++) << "each caller's lines in its order";
        EXPECT_GE(monotonic->valuedouble, lastMonotonic) << "lines in time order";
        lastMonotonic = monotonic->valuedouble;
        // The three items point into this tree, so it is freed only after their last use.
        cJSON_Delete(root);
    }
    EXPECT_EQ(recorder.linesLost(), 0);
}

// The parent folder "missing" does not exist, and open is expected to fail instead of creating it.
TEST(CallRecorderFile, AFileThatCannotBeCreatedIsRefusedWithItsReason) {
    testsupport::TemporaryDirectory dir;
    CallRecorder recorder;
    std::string error;
    const std::string path = dir.file("missing/record.jsonl");
    EXPECT_FALSE(recorder.open(path, &error));
    EXPECT_EQ(error, "cannot write the record " + path + ": No such file or directory");
    EXPECT_FALSE(recorder.active());
    RecordValues values;
    recorder.record("#1 eth0", "adjustTime", values);  // nothing to write to: no effect
    // A line offered while no file is open is not counted as lost; only failed writes to an open
    // file are.
    EXPECT_EQ(recorder.linesLost(), 0);
}

// On Linux /dev/full opens normally but fails writes with "no space left", so open succeeds and
// the loss appears only in record.
TEST(CallRecorderFile, AFailedWriteCountsTheLineAsLost) {
    CallRecorder recorder;
    std::string error;
    ASSERT_TRUE(recorder.open("/dev/full", &error)) << error;
    RecordValues values;
    recorder.record("#1 eth0", "adjustTime", values);
    recorder.record("#1 eth0", "adjustTime", values);
    // Two calls must give 2 at once, so a failure has to be noticed within its own call, not left
    // in a buffer until the file closes.
    EXPECT_EQ(recorder.linesLost(), 2);
}

}  // namespace
