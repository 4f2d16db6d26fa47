// The staged reference host's record of host calls (--record FILE), and
// marlet-plot's picture of it, read back from the SVG and the PNG.  One run
// of the host with two simulated instances serves every test.
#include <cjson/cJSON.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "tests/common/concurrent_cases.h"
#include "tests/common/process_runner.h"
#include "tests/common/temporary_directory.h"
#include "tests/common/text_lines.h"
#include "tests/tools/staged_host.h"

namespace {

using testsupport::linesContaining;
using testsupport::ProgramResult;
using testsupport::run;
using testsupport::TemporaryDirectory;
using stagedhost::hostLauncher;

// The build has to define MARLET_PLOT as a string literal, the path of the program that the plot
// tests start.
const std::string plotProgram = MARLET_PLOT;
// A label is "#", the instance's place counted from 1, and its interface. The order has to match
// the two configurations given to the host in SetUpTestSuite, since the SVG tests turn an index
// here into the number inside an id.
const std::vector<std::string> labels = {"#1 ethR1", "#2 ethR2"};

// Binary mode keeps the bytes of a PNG as they are. A file that does not exist reads as an empty
// string, which lets recordHoldsEveryCall poll before the host has created its record.
std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

std::vector<std::string> linesOf(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    // A last line without a newline still counts, and a final newline adds no empty line. Empty
    // lines in between are kept.
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// The integer written after "name": in a line, digit for digit (cJSON
// would read it into a double and round it).
long long integerIn(const std::string& line, const std::string& name) {
    // The key includes both quotes and the colon, so no space may stand before the colon; strtoll
    // skips one after it. In "monotonicNs": 1500000000, the number begins behind the colon and
    // ends at the comma. The first match at any depth counts, so fields inside values are found
    // too. A missing name gives 0, the same as a written zero.
    const std::string key = "\"" + name + "\":";
    const size_t at = line.find(key);
    return at == std::string::npos ? 0 : std::strtoll(line.c_str() + at + key.size(), nullptr, 10);
}

// One line of the record. The raw text stays beside the parsed fields because integerIn needs the
// digits as written, and failures print it.
struct Record {
    std::string line;
    std::string instance, call, wallTime;
    long long monotonicNs = 0;
    // Points at the "values" object inside the parsed line and shares ownership of the whole tree,
    // so a copied Record stays valid on its own.
    std::shared_ptr<cJSON> values;
};

// Parsing is all or nothing: a single line that is no JSON, or lacks one of the four fields,
// empties the result. RecordedRun::SetUp relies on this to fail on a malformed record instead of
// passing over the bad line.
std::vector<Record> parseRecord(const std::string& text) {
    std::vector<Record> records;
    for (const std::string& line : linesOf(text)) {
        // With cJSON_Delete as deleter the tree is freed on the early returns as well.
        std::shared_ptr<cJSON> root(cJSON_Parse(line.c_str()), cJSON_Delete);
        if (!root) return {};
        const cJSON* instance = cJSON_GetObjectItemCaseSensitive(root.get(), "instance");
        const cJSON* call = cJSON_GetObjectItemCaseSensitive(root.get(), "call");
        const cJSON* wallTime = cJSON_GetObjectItemCaseSensitive(root.get(), "wallTime");
        const cJSON* values = cJSON_GetObjectItemCaseSensitive(root.get(), "values");
        // The strings are copied below through valuestring, which is null for other types, so the
        // types have to be checked first. monotonicNs is not checked here; when absent it becomes
        // 0.
        if (!cJSON_IsString(instance) || !cJSON_IsString(call) || !cJSON_IsString(wallTime) ||
            !cJSON_IsObject(values)) {
            return {};
        }
        // The last member uses shared_ptr's aliasing constructor: it counts as an owner of root
        // but points at values. Calling cJSON_Delete on values alone would free a child that its
        // parent still links to.
        records.push_back({line, instance->valuestring, call->valuestring, wallTime->valuestring,
                           integerIn(line, "monotonicNs"),
                           std::shared_ptr<cJSON>(root, const_cast<cJSON*>(values))});
    }
    return records;
}

// "adjustments 28" in the host's summary line of the instance.
int summaryCount(const std::string& output, const std::string& label, const std::string& what) {
    // Exactly one summary line must exist for the label; none or several give -1, as does a count
    // missing from the line.
    const std::vector<std::string> lines = linesContaining(output, "summary " + label + ":");
    if (lines.size() != 1) return -1;
    // The spaces on both sides keep the name from matching inside a longer word. For " adjustments
    // 28" the offset skips the space, the 11 letters and the next space, leaving atoi at "28".
    const size_t at = lines[0].find(" " + what + " ");
    return at == std::string::npos ? -1 : std::atoi(lines[0].c_str() + at + what.size() + 2);
}

// The run's results are static, so the tests of a suite share them and must not change them.
// googletest calls SetUpTestSuite once for each suite, and Plot inherits it, so the Plot suite
// makes a host run of its own after the pointers of this suite were deleted.
class RecordedRun : public testing::Test {
protected:
    static void SetUpTestSuite() {
        // The directory comes first because recordPath() reads directory_, both for the host's
        // arguments and in the polling callback.
        directory_ = new TemporaryDirectory;
        const auto configuration = [](const char* interface) {
            // PTP intervals are powers of two in seconds: -3 asks for eight Syncs a second and -1
            // for two Announces, which keeps the run short.
            return std::string("{\"interface\": \"") + interface +
                   "\", \"logSyncInterval\": -3, \"logAnnounceInterval\": -1}";
        };
        // Stopped once the record holds every kind of call of both instances
        // and a selection (a stop asked for ends the run with 0, as the
        // duration's end does).
        host_ = new ProgramResult(
            run(hostLauncher,
                {"--status-dir", directory_->path(), "--duration", "60", "--record", recordPath(),
                 configuration("ethR1"), configuration("ethR2")},
                [](pid_t host) {
                    // The wait is limited to half of the 60 second duration, so the signal
                    // normally ends the run. SIGTERM follows once waitFor returns, without a look
                    // at how the wait ended; a call that never came then shows up in the tests.
                    stagedhost::waitFor(recordHoldsEveryCall, std::chrono::seconds(30));
                    kill(host, SIGTERM);
                }));
        // Read only after run() has returned with the host's exit status, so the file is complete
        // and needs no cut at the last newline.
        records_ = new std::vector<Record>(parseRecord(readFile(recordPath())));
    }
    static void TearDownTestSuite() {
        delete records_;
        delete host_;
        delete directory_;
    }
    // A failed ASSERT here keeps the test body from running, so the tests may use front() and
    // back() of the records without checking for an empty list.
    void SetUp() override {
        ASSERT_EQ(host_->exitStatus, 0) << host_->errors;
        ASSERT_FALSE(records_->empty())
            << "every line a record with instance, call, wallTime, values:\n"
            << readFile(recordPath()).substr(0, 2000);
    }

    static std::string recordPath() { return directory_->file("run.jsonl"); }
    // The whole lines written so far hold each call of each instance, and
    // the host selected one.
    static bool recordHoldsEveryCall() {
        const std::string text = readFile(recordPath());
        // The host may be in the middle of a line, and half a line would make parseRecord return
        // nothing. Text after the last newline is therefore dropped. With no newline yet, npos + 1
        // wraps to 0 and the text becomes empty, which reads as "not yet".
        const std::vector<Record> records = parseRecord(text.substr(0, text.rfind('\n') + 1));
        std::set<std::pair<std::string, std::string>> seen;
        bool selection = false;
        for (const Record& r : records) {
            seen.insert({r.instance, r.call});
            selection = selection ||
                        (r.call == "selection" && cJSON_IsTrue(cJSON_GetObjectItemCaseSensitive(
                                                      r.values.get(), "selected")));
        }
        // Two labels times five calls: ten pairs have to be seen. The selection is asked for once
        // over both instances, since the host may follow just one.
        for (const std::string& label : labels) {
            for (const char* call : {"adjustTime", "setTRQuality", "updateMetaData",
                                     "getTRSelectionData", "getSelectedTRMetaData"}) {
                if (seen.count({label, call}) == 0) return false;
            }
        }
        return selection;
    }
    static int countOf(const std::string& instance, const std::string& call) {
        int count = 0;
        // The comparison adds 1 for a match and 0 otherwise.
        for (const Record& r : *records_) count += r.instance == instance && r.call == call;
        return count;
    }

    static TemporaryDirectory* directory_;
    static ProgramResult* host_;
    static std::vector<Record>* records_;
};

TemporaryDirectory* RecordedRun::directory_ = nullptr;
ProgramResult* RecordedRun::host_ = nullptr;
std::vector<Record>* RecordedRun::records_ = nullptr;

TEST_F(RecordedRun, EveryHostCallIsRecordedOnce) {
    const struct {
        const char* call;
        std::vector<const char*> summaryCounts;  // they add up to the calls
    } calls[] = {
        {"adjustTime", {"adjustments"}},
        {"setTRQuality", {"quality reports", "failure reports"}},
        {"updateMetaData", {"metadata updates"}},
        {"getTRSelectionData", {"selection queries"}},
        {"getSelectedTRMetaData", {"metadata queries"}},
    };
    for (const std::string& label : labels) {
        for (const auto& c : calls) {
            SCOPED_TRACE(label + " " + c.call);
            int expected = 0;
            for (const char* what : c.summaryCounts)
                expected += summaryCount(host_->output, label, what);
            // Without this check a call that never happened would pass, with 0 records matching a
            // summary of 0.
            EXPECT_GT(expected, 0) << host_->output;
            EXPECT_EQ(countOf(label, c.call), expected);
        }
    }
    std::set<std::string> instances;
    for (const Record& r : *records_) instances.insert(r.instance);
    // Comparing whole sets also catches a record under an unknown label, which the counts above
    // would not notice.
    EXPECT_EQ(instances, std::set<std::string>(labels.begin(), labels.end()));
}

TEST_F(RecordedRun, AdjustmentsCarryBothTimesAndTheirDifferenceExactly) {
    int adjustments = 0;
    for (const Record& r : *records_) {
        if (r.call != "adjustTime") continue;
        ++adjustments;
        const long long tr = integerIn(r.line, "trNanos"), tk = integerIn(r.line, "tkNanos");
        // The product is 10^18, which fits a long long. A double is exact only up to 2^53, about 9
        // * 10^15, so a time that went through one loses its last digits. Written as 1.7e18 it
        // would read as 1 here, because strtoll stops at the point.
        EXPECT_GT(tr, 1000000000LL * 1000000000LL)
            << "a wall time in ns, digit for digit: " << r.line;
        // The sign matters: the offset is tk minus tr, so it is positive when tk is ahead, as with
        // 13 - 1 = 12 in the sample of ClockStatePlot.
        EXPECT_EQ(integerIn(r.line, "offsetNs"), tk - tr) << r.line;
    }
    EXPECT_GT(adjustments, 0);
}

// "2024-05-01T12:00:07.123456789Z": each 9 of the pattern a digit.
bool isUtcWithNanoseconds(const std::string& text) {
    // Only the form is checked: 30 characters, with punctuation at its fixed places. A month of 99
    // would pass.
    const std::string pattern = "9999-99-99T99:99:99.999999999Z";
    if (text.size() != pattern.size()) return false;
    for (size_t i = 0; i < text.size(); ++i) {
        const bool digit = text[i] >= '0' && text[i] <= '9';
        if (pattern[i] == '9' ? !digit : text[i] != pattern[i]) return false;
    }
    return true;
}

TEST_F(RecordedRun, LinesAreInTimeOrderOnBothClocks) {
    long long previous = 0;
    for (const Record& r : *records_) {
        EXPECT_TRUE(isUtcWithNanoseconds(r.wallTime)) << r.wallTime;
        // Equal times are allowed, as two calls can fall on the same clock reading.
        EXPECT_GE(r.monotonicNs, previous) << r.line;
        previous = r.monotonicNs;
    }
    // A run of a few seconds: the calls span less than a minute, with slack for a loaded machine.
    const double spanSeconds = (records_->back().monotonicNs - records_->front().monotonicNs) / 1e9;
    EXPECT_GT(spanSeconds, 0.5);
    EXPECT_LT(spanSeconds, 60.0);
}

TEST_F(RecordedRun, MetadataIsEmbeddedAndSelectionAnswersAreKept) {
    std::map<std::string, bool> everSelected;
    for (const Record& r : *records_) {
        if (r.call == "updateMetaData") {
            // The cJSON lookups accept null and then return null, so a missing metaData, or one
            // written as a string instead of an object, fails the expectation without a crash.
            const cJSON* meta = cJSON_GetObjectItemCaseSensitive(r.values.get(), "metaData");
            EXPECT_TRUE(cJSON_IsString(cJSON_GetObjectItemCaseSensitive(meta, "portState")))
                << r.line;
        } else if (r.call == "getTRSelectionData") {
            const cJSON* selected = cJSON_GetObjectItemCaseSensitive(r.values.get(), "selected");
            ASSERT_TRUE(cJSON_IsBool(selected)) << r.line;
            // One true answer is enough; a later false one does not take it back. The first access
            // to an instance creates its entry as false.
            everSelected[r.instance] = everSelected[r.instance] || cJSON_IsTrue(selected);
        }
    }
    // Both instances reach SLAVE, so the host follows one of them.
    EXPECT_TRUE(everSelected["#1 ethR1"] || everSelected["#2 ethR2"]);
}

// The host's own decisions: each under the instance it selects (and the one
// it leaves), with the reason that begins with the selected label.
TEST_F(RecordedRun, SelectionChangesCarryTheirReason) {
    int gained = 0;
    for (const Record& r : *records_) {
        if (r.call != "selection") continue;
        const cJSON* selected = cJSON_GetObjectItemCaseSensitive(r.values.get(), "selected");
        const char* reason =
            cJSON_GetStringValue(cJSON_GetObjectItemCaseSensitive(r.values.get(), "reason"));
        ASSERT_TRUE(cJSON_IsBool(selected)) << r.line;
        ASSERT_NE(reason, nullptr) << r.line;
        // The record of the instance being left needs a reason too, but that reason begins with
        // the label of the newly selected one, so the prefix check below would not fit it.
        if (!cJSON_IsTrue(selected)) continue;
        ++gained;
        // rfind with position 0 tests for a prefix, such as "#1 ethR1 selected: ".
        EXPECT_EQ(std::string(reason).rfind(r.instance + " selected: ", 0), 0u) << r.line;
    }
    EXPECT_GE(gained, 1);
    EXPECT_EQ(linesContaining(host_->output, "selection: ").size(), 1u) << host_->output;
}

TEST(RecordFile, ARecordThatCannotBeWrittenStopsTheHostBeforeAnyInstance) {
    TemporaryDirectory dir;
    // The directory "missing" is never created, so opening the file fails with the error text
    // expected below.
    const std::string path = dir.file("missing/run.jsonl");
    const ProgramResult result =
        run(hostLauncher, {"--status-dir", dir.path(), "--duration", "1", "--record", path});
    EXPECT_EQ(result.exitStatus, 1);
    EXPECT_EQ(result.errors, "cannot write the record " + path + ": No such file or directory\n");
    EXPECT_TRUE(linesContaining(result.output, "initialize").empty()) << result.output;
}

// ---- marlet-plot

bool matplotlibInstalled() {
    // Asks the interpreter itself, by whether the import succeeds. This starts a Python process
    // for each test whose SetUp calls it.
    return run("/usr/bin/python3", {"-c", "import matplotlib"}).exitStatus == 0;
}

int occurrences(const std::string& text, const std::string& fragment) {
    int count = 0;
    // The search goes on one character after each match, so overlapping matches would count
    // separately; the ids searched for here cannot overlap themselves.
    for (size_t at = text.find(fragment); at != std::string::npos;
         at = text.find(fragment, at + 1)) {
        ++count;
    }
    return count;
}

// Width and height from a PNG's IHDR chunk (big-endian, at bytes 16 and 20).
std::pair<int, int> pngSize(const std::string& bytes) {
    // Both numbers end at byte 24. The comparison starts at byte 1 because a PNG's first byte is
    // not a letter.
    if (bytes.size() < 24 || bytes.compare(1, 3, "PNG") != 0) return {-1, -1};
    const auto word = [&bytes](size_t at) {
        int value = 0;
        // Bytes 00 00 04 B0 give 4 * 256 + 176 = 1200. Where char is signed, B0 would be negative
        // without the cast, and the OR would set all the higher bits.
        for (size_t i = 0; i < 4; ++i)
            value = value << 8 | static_cast<unsigned char>(bytes[at + i]);
        return value;
    };
    return {word(16), word(20)};
}

class Plot : public RecordedRun {
protected:
    void SetUp() override {
        // The skip returns from SetUp before the checks of the host run. The run itself has
        // already been made by then, in SetUpTestSuite.
        if (!matplotlibInstalled()) GTEST_SKIP() << "needs python3-matplotlib for /usr/bin/python3";
        RecordedRun::SetUp();
    }
    ProgramResult plot(const std::vector<std::string>& args) const {
        std::vector<std::string> all = {recordPath()};
        all.insert(all.end(), args.begin(), args.end());
        return run(plotProgram, all);
    }
    // Changes of the port state in the instance's metadata: one band each.
    static int stateChanges(const std::string& instance) {
        int changes = 0;
        // Starting from an empty string makes the first state count as a change: LISTENING,
        // LISTENING, SLAVE gives 2. Returning to an earlier state counts again, and metadata
        // without a portState string is passed over.
        std::string last;
        for (const Record& r : *records_) {
            if (r.instance != instance || r.call != "updateMetaData") continue;
            const cJSON* state = cJSON_GetObjectItemCaseSensitive(
                cJSON_GetObjectItemCaseSensitive(r.values.get(), "metaData"), "portState");
            if (!cJSON_IsString(state) || last == state->valuestring) continue;
            last = state->valuestring;
            ++changes;
        }
        return changes;
    }
    static bool everSelected(const std::string& instance) {
        for (const Record& r : *records_) {
            // Looks at the answers to getTRSelectionData, not at the host's own "selection"
            // records.
            if (r.instance == instance && r.call == "getTRSelectionData" &&
                cJSON_IsTrue(cJSON_GetObjectItemCaseSensitive(r.values.get(), "selected"))) {
                return true;
            }
        }
        return false;
    }
};

TEST_F(Plot, TheSvgHasItsSizeAndOneSeriesOfEachKindPerInstance) {
    const std::string picture = directory_->file("run.svg");
    // At the scale below, 1000 pixels become 1000 / 100 * 72 = 720 points and 700 become 504.
    const ProgramResult result = plot({"-o", picture, "--size", "1000x700"});
    ASSERT_EQ(result.exitStatus, 0) << result.errors;
    const std::string svg = readFile(picture);
    // 100 pixels an inch, 72 points an inch.
    EXPECT_NE(
        svg.find(
            "<svg xmlns:xlink=\"http://www.w3.org/1999/xlink\" width=\"720pt\" height=\"504pt\""),
        std::string::npos)
        << svg.substr(0, 400);
    EXPECT_EQ(occurrences(svg, "id=\"marlet-offset-"), 2);
    EXPECT_EQ(occurrences(svg, "id=\"marlet-path-delay-"), 2);
    for (size_t n = 1; n <= labels.size(); ++n) {
        const std::string& label = labels[n - 1];
        SCOPED_TRACE(label);
        EXPECT_NE(svg.find(label), std::string::npos) << "each plot is titled with its instance";
        EXPECT_GT(stateChanges(label), 1) << "the run went through more than one port state";
        // The hyphen after the number keeps instance 1 from matching an instance 10, and leaves
        // the rest of each band's id open.
        EXPECT_EQ(occurrences(svg, "id=\"marlet-port-state-" + std::to_string(n) + "-"),
                  stateChanges(label));
        // The closing quote makes this the whole id: one element per instance however often it was
        // selected, and none if it never was.
        EXPECT_EQ(occurrences(svg, "id=\"marlet-selected-" + std::to_string(n) + "\""),
                  everSelected(label) ? 1 : 0);
    }
    EXPECT_GE(occurrences(svg, "id=\"marlet-selected-"), 1) << "the host followed one of them";
}

// The colour the group's first shape is drawn in ("#rrggbb"), from its
// style in the SVG; empty when the group is missing.
std::string colourOf(const std::string& svg, const std::string& id) {
    const size_t group = svg.find("id=\"" + id + "\"");
    if (group == std::string::npos) return "";
    // In "fill: #1f77b4" the match begins at the colon, so skipping two characters leaves the
    // seven of the colour. The search does not stop at the end of the group, so the id has to name
    // a group that has a colour.
    const size_t colour = svg.find(": #", group);
    return colour == std::string::npos ? "" : svg.substr(colour + 2, 7);
}

// A record of the test's own: a run through the clock states with a
// grandmaster lost and changed, beside an older daemon's instance that
// gives no clock state.
class ClockStatePlot : public testing::Test {
protected:
    void SetUp() override {
        if (!matplotlibInstalled()) GTEST_SKIP() << "needs python3-matplotlib for /usr/bin/python3";
    }

    static std::string line(double seconds, const std::string& instance, const std::string& call,
                            const std::string& values) {
        // Times start at one second, so 3.5 becomes 4500000000; the cast keeps a decimal point out
        // of it. wallTime is the same on every line. values is inserted as it is and must be valid
        // JSON.
        return R"({"wallTime": "2024-05-01T12:00:00.000000000Z", "monotonicNs": )" +
               std::to_string(static_cast<long long>(1e9 + seconds * 1e9)) + R"(, "instance": ")" +
               instance + R"(", "call": ")" + call + R"(", "values": )" + values + "}\n";
    }

    static std::string record() {
        const std::string locked = R"("portState": "SLAVE", "clockState": "LOCKED")";
        const std::string holdover = R"("portState": "SLAVE", "clockState": "HOLDOVER")";
        const std::string freerun = R"("portState": "LISTENING", "clockState": "FREERUN")";
        // The optional parts begin with their own comma, so they can be appended to any of the
        // states above.
        const std::string lost = R"(, "grandmasterLost": true)";
        const auto grandmaster = [](const char* last) {
            return std::string(R"(, "grandmasterIdentity": "00:00:00:ff:fe:00:00:)") + last + "\"";
        };
        // The test's expected counts follow from these steps. The clock state changes to five
        // pieces in all, the loss covers three entries in a row, and the identity goes 0a, 0b, 0b,
        // 0c. Entries during the loss give no identity, so 0b at 6.0 is compared with 0a from 1.0.
        const std::vector<std::pair<double, std::string>> steps = {
            {0.0, freerun},
            {1.0, locked + grandmaster("0a")},
            {3.5, holdover + lost},
            {4.0, holdover + lost},
            {5.0, freerun + lost},
            {6.0, locked + grandmaster("0b")},
            {7.0, locked + grandmaster("0b")},
            {8.0, locked + grandmaster("0c")},
        };
        std::string text;
        for (const auto& [at, metaData] : steps) {
            text += line(at, "#1 ethP1", "updateMetaData", R"({"metaData": {)" + metaData + "}}");
        }
        const std::string sample = R"({"trNanos": 1, "tkNanos": 13, "offsetNs": 12})";
        // Quarters are exact in binary, so the steps do not drift: samples fall at 1.0 to 3.0 and
        // 6.0 to 8.75, both ends included.
        for (double at = 1.0; at < 9.0; at += 0.25) {
            if (at > 3.0 && at < 6.0) continue;  // no samples in holdover and free run
            text += line(at, "#1 ethP1", "adjustTime", sample);
        }
        // This instance gives a grandmaster but no clockState. Its line for 0.5 is appended after
        // later ones, so the text is not in time order until the caller sorts it.
        text += line(0.5, "#2 ethP2", "updateMetaData",
                     R"({"metaData": {"portState": "SLAVE")" + grandmaster("0a") + "}}");
        text += line(9.0, "#2 ethP2", "adjustTime", sample);
        return text;
    }

    TemporaryDirectory dir_;
};

TEST_F(ClockStatePlot, HoldoverIsItsOwnBandAndGrandmasterChangesAreMarked) {
    // In time order, as the host writes it.
    std::vector<std::string> lines = linesOf(record());
    // Some samples share a time with a metadata line, and std::sort may put such a pair either way
    // round. No two metadata lines share a time, so the order of the states is fixed.
    std::sort(lines.begin(), lines.end(), [](const std::string& a, const std::string& b) {
        return integerIn(a, "monotonicNs") < integerIn(b, "monotonicNs");
    });
    std::string text;
    // Puts back the newline that linesOf removed.
    for (const std::string& l : lines) text += l + "\n";
    const std::string recordFile = dir_.write("states.jsonl", text);
    const std::string picture = dir_.file("states.svg");
    const ProgramResult result = run(plotProgram, {recordFile, "-o", picture});
    ASSERT_EQ(result.exitStatus, 0) << result.errors;
    const std::string svg = readFile(picture);

    // One strip piece per change of the clock state, named by its state.
    const char* const strip[] = {"FREERUN", "LOCKED", "HOLDOVER", "FREERUN", "LOCKED"};
    // The count rules out extra pieces and the loop checks names and order. HOLDOVER at 3.5 and
    // 4.0 makes one piece, as do the three LOCKED entries from 6.0 on.
    EXPECT_EQ(occurrences(svg, "id=\"marlet-clock-state-1-"), 5);
    for (int place = 1; place <= 5; ++place) {
        const std::string id =
            "marlet-clock-state-1-" + std::to_string(place) + "-" + strip[place - 1];
        EXPECT_NE(svg.find("id=\"" + id + "\""), std::string::npos) << id;
    }
    // HOLDOVER also hatched across the plot, once for its one span.
    EXPECT_EQ(occurrences(svg, "id=\"marlet-holdover-1-"), 1);
    EXPECT_NE(svg.find("id=\"marlet-holdover-1-1\""), std::string::npos);
    // Each state its own colour, the same colour for the same state.
    const std::string freerun = colourOf(svg, "marlet-clock-state-1-1-FREERUN");
    const std::string locked = colourOf(svg, "marlet-clock-state-1-2-LOCKED");
    const std::string holdover = colourOf(svg, "marlet-clock-state-1-3-HOLDOVER");
    // colourOf returns an empty string for a missing group, and two of those would compare equal
    // further down; seven characters show that a colour was found.
    EXPECT_EQ(freerun.size(), 7u) << freerun;
    EXPECT_NE(freerun, locked);
    EXPECT_NE(holdover, locked);
    EXPECT_NE(holdover, freerun);
    EXPECT_EQ(colourOf(svg, "marlet-clock-state-1-4-FREERUN"), freerun);
    EXPECT_EQ(colourOf(svg, "marlet-clock-state-1-5-LOCKED"), locked);

    // The loss is marked where it begins, not again while it lasts; a new
    // grandmaster after it (0a to 0b) and a later one (0b to 0c) are changes,
    // the same one again is none.
    EXPECT_EQ(occurrences(svg, "id=\"marlet-grandmaster-lost-1-"), 1);
    EXPECT_EQ(occurrences(svg, "id=\"marlet-grandmaster-change-1-"), 2);
    // The instance whose daemon gives no clock state gets neither strip nor marks.
    EXPECT_EQ(occurrences(svg, "id=\"marlet-clock-state-2-"), 0);
    // Counted over both instances: one loss and two changes, all from the first, although the
    // second gives an identity as well.
    EXPECT_EQ(occurrences(svg, "id=\"marlet-grandmaster-"), 3);
    for (const char* legend :
         {"HOLDOVER", "LOCKED", "FREERUN", "grandmaster lost", "grandmaster changed"}) {
        EXPECT_NE(svg.find(legend), std::string::npos) << legend;
    }
}

TEST_F(Plot, APngHasTheSizeAskedFor) {
    struct Case {
        std::string picture;
        // Left empty, it leaves the size to the program's default. The last case writes the
        // separator as a capital X.
        std::vector<std::string> size;
        std::pair<int, int> expected;
    };
    // Each case starts Python and matplotlib anew: they draw at once, each
    // its own file.
    const Case cases[] = {
        {directory_->file("default.png"), {}, {1200, 800}},
        {directory_->file("small.png"), {"--size", "640x480"}, {640, 480}},
        {directory_->file("large.png"), {"--size", "1500X1000"}, {1500, 1000}},
    };
    // An ASSERT inside the lambda leaves only the lambda, so one failed case does not keep the
    // others from being checked.
    testsupport::forEachCaseAtOnce(cases, [this](const Case& c) {
        std::vector<std::string> args = {"-o", c.picture};
        args.insert(args.end(), c.size.begin(), c.size.end());
        const ProgramResult result = plot(args);
        ASSERT_EQ(result.exitStatus, 0) << result.errors;
        EXPECT_EQ(pngSize(readFile(c.picture)), c.expected);
    });
}

TEST_F(Plot, RefusesWhatItCannotDrawWithAReason) {
    const std::string empty = directory_->write("empty.jsonl", "");
    // The first line is no JSON; the second is valid JSON but an array, not an object. Both have
    // to be counted.
    const std::string noise = directory_->write("noise.jsonl", "not json\n[1, 2]\n");
    struct Case {
        std::vector<std::string> args;
        // 2 stands for arguments that are refused, 1 for a file that cannot be read, used or
        // written.
        int exitStatus;
        // Only a part of the error output, so usage text around it does not matter.
        std::string message;
    };
    // Each case starts Python and matplotlib anew: they start at once.
    const Case cases[] = {
        {{recordPath()}, 2, "the following arguments are required: -o/--output"},
        {{recordPath(), "-o", directory_->file("run.gif")}, 2, "must end in .png or .svg"},
        {{recordPath(), "-o", directory_->file("run.svg"), "--size", "1000"}, 2, "bad size '1000'"},
        {{recordPath(), "-o", directory_->file("run.svg"), "--size", "50x50"},
         2,
         "outside 100x100"},
        {{directory_->file("absent.jsonl"), "-o", directory_->file("run.svg")},
         1,
         "cannot read " + directory_->file("absent.jsonl") + ": No such file or directory"},
        {{empty, "-o", directory_->file("run.svg")}, 1, empty + " holds no records"},
        {{noise, "-o", directory_->file("run.svg")}, 1, "2 lines are not records"},
        {{recordPath(), "-o", directory_->file("missing/run.svg")}, 1, "cannot write"},
    };
    testsupport::forEachCaseAtOnce(cases, [](const Case& c) {
        SCOPED_TRACE(c.args.back());
        const ProgramResult result = run(plotProgram, c.args);
        EXPECT_EQ(result.exitStatus, c.exitStatus) << result.errors;
        EXPECT_NE(result.errors.find(c.message), std::string::npos) << result.errors;
        // Python also exits with 1 after an uncaught exception, so the status alone would not tell
        // a deliberate refusal from a crash.
        EXPECT_EQ(result.errors.find("Traceback"), std::string::npos) << result.errors;
    });
}

}  // namespace
