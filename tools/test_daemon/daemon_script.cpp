// Performs the scripted client calls.  Each call gets a fresh status and
// prints "<method> code=<code> json=<details>", plus " result=<value>" for
// the two methods with a result (null for no text).
#include "tools/test_daemon/daemon_script.h"

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <iostream>
#include <map>

#include "marlet/trsubproc_client.h"

namespace testdaemon {
namespace {

using Arguments = std::vector<std::string>;

class ScopedStatus {
public:
    ScopedStatus() : status_ KOERR_STATUS_INIT {}
    ~ScopedStatus() {
        if (status_.json != nullptr) status_.reallocate(&status_, 0);
    }
    ScopedStatus(const ScopedStatus&) = delete;
    ScopedStatus& operator=(const ScopedStatus&) = delete;
    koerr_Status* get() { return &status_; }

private:
    koerr_Status status_;
};

void printOutcome(const char* method, koerr_Status* status, const std::string& result = "") {
    std::printf("%s code=%d json=%s%s\n", method, static_cast<int>(status->code),
                status->json != nullptr ? status->json : "", result.c_str());
    std::fflush(stdout);
}

long long number(const std::string& text) { return std::strtoll(text.c_str(), nullptr, 0); }

void adjustTime(const Connection&, const Arguments& a) {
    ScopedStatus status;
    trsubprocClient_adjustTime(number(a[0]), number(a[1]), status.get());
    printOutcome("adjustTime", status.get());
}

// The IEEE 1588 values are unsigned; their bit patterns travel as given.
void setTRQuality(const Connection&, const Arguments& a) {
    ScopedStatus status;
    trsubprocClient_setTRQuality(static_cast<int8_t>(number(a[0])), static_cast<int8_t>(number(a[1])),
                                 static_cast<int8_t>(number(a[2])), static_cast<int16_t>(number(a[3])),
                                 a[4].c_str(), status.get());
    printOutcome("setTRQuality", status.get());
}

void updateMetaData(const Connection&, const Arguments& a) {
    ScopedStatus status;
    trsubprocClient_updateMetaData(a[0].c_str(), status.get());
    printOutcome("updateMetaData", status.get());
}

void getSelectedTRMetaData(const Connection&, const Arguments&) {
    ScopedStatus status;
    char* text = trsubprocClient_getSelectedTRMetaData(status.get());
    printOutcome("getSelectedTRMetaData", status.get(),
                 std::string(" result=") + (text != nullptr ? text : "null"));
    std::free(text);
}

void isTrSelectedByZel(const Connection&, const Arguments&) {
    ScopedStatus status;
    const bool selected = trsubprocClient_isTrSelectedByZel(status.get());
    printOutcome("isTrSelectedByZel", status.get(),
                 std::string(" result=") + (selected ? "true" : "false"));
}

void initialize(const Connection& c, const Arguments&) {
    const int32_t result =
        trsubprocClient_initialize(c.instID.c_str(), c.rpcServerInst.c_str());
    std::printf("initialize result=%d\n", static_cast<int>(result));
    std::fflush(stdout);
}

void finalize(const Connection&, const Arguments&) {
    trsubprocClient_finalize();
    std::printf("finalize\n");
    std::fflush(stdout);
}

// Lets the test act between two calls: it answers with a line.
void await(const Connection&, const Arguments&) {
    std::printf("await\n");
    std::fflush(stdout);
    std::string line;
    std::getline(std::cin, line);
}

struct Step {
    size_t arguments;
    std::function<void(const Connection&, const Arguments&)> run;
};

const std::map<std::string, Step>& steps() {
    static const std::map<std::string, Step> known = {
        {"adjustTime", {2, adjustTime}},
        {"setTRQuality", {5, setTRQuality}},
        {"updateMetaData", {1, updateMetaData}},
        {"getSelectedTRMetaData", {0, getSelectedTRMetaData}},
        {"isTrSelectedByZel", {0, isTrSelectedByZel}},
        {"initialize", {0, initialize}},
        {"finalize", {0, finalize}},
        {"await", {0, await}},
    };
    return known;
}

}  // namespace

bool runScript(const Connection& connection, const std::vector<std::string>& words) {
    for (size_t i = 0; i < words.size();) {
        auto step = steps().find(words[i]);
        if (step == steps().end() || i + step->second.arguments >= words.size()) {
            std::fprintf(stderr, "bad step at %s\n", words[i].c_str());
            return false;
        }
        Arguments arguments(words.begin() + static_cast<long>(i) + 1,
                            words.begin() + static_cast<long>(i + 1 + step->second.arguments));
        step->second.run(connection, arguments);
        i += 1 + step->second.arguments;
    }
    return true;
}

}  // namespace testdaemon
