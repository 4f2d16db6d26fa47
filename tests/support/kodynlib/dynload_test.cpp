// Tests of kodynlib: the exact details of a failed load and of a failed
// symbol lookup, the status-in rule, and the loader's message left clear.
#include "support/kodynlib/dynload.h"

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <string>

#include "marlet/koerr_json.h"
#include "tests/common/child_check.h"
#include "tests/common/child_process.h"

namespace {

const char testLibrary[] = KODYNLIB_TEST_LIBRARY;
const char sourceTail[] = "support/kodynlib/dynload.cpp";

class Status {
public:
    explicit Status(koerr_ReallocateFunction reallocate = koerr_defaultReallocate) {
        status_.reallocate = reallocate;
    }
    ~Status() {
        if (status_.json != nullptr) status_.reallocate(&status_, 0);
    }
    Status(const Status&) = delete;
    Status& operator=(const Status&) = delete;

    koerr_Status* get() { return &status_; }
    int32_t code() const { return status_.code; }
    std::string json() const { return status_.json != nullptr ? status_.json : ""; }

private:
    koerr_Status status_ = KOERR_STATUS_INIT;
};

// The value of "file", which is the loader source's path as the build
// names it; the tests check its end and take the rest as given.
std::string fileMember(const std::string& json) {
    const std::string key = "\"file\":\"";
    size_t start = json.find(key);
    if (start == std::string::npos) return "";
    start += key.size();
    return json.substr(start, json.find('"', start) - start);
}

bool endsWith(const std::string& text, const std::string& tail) {
    return text.size() >= tail.size() &&
           text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

std::string expectedDetails(const std::string& file, int line, const std::string& debug) {
    return "{\"error_constant\":\"koapalerr_invalidParameter\",\"file\":\"" + file +
           "\",\"line\":" + std::to_string(line) + ",\"component\":\"marlet\"," +
           "\"kodynlib_debug\":" + debug;
}

std::string internalError(const std::string& message) {
    return ",\"internal_error\":{\"api\":\"dlerror\",\"string\":\"" + message + "\"}}";
}

// What the loader itself says for this load, asked directly.
std::string loaderMessageForLoad(const std::string& path) {
    void* handle = dlopen(path.c_str(), RTLD_NOW);
    EXPECT_EQ(handle, nullptr);
    const char* message = dlerror();
    return message != nullptr ? message : "";
}

// A missing path long enough that its details outgrow the first buffer.
std::string longMissingPath() {
    std::string path = "/nonexistent-kodynlib";
    while (path.size() < 700) path += "/directory-of-a-long-path";
    return path + "/libmissing.so";
}

TEST(KodynlibLoad, AFailedLoadGivesTheExactDetailsAndClearsTheLoader) {
    const std::string paths[] = {"/nonexistent-kodynlib/libmissing.so.0", longMissingPath()};
    for (const std::string& path : paths) {
        SCOPED_TRACE(path.size());
        const std::string message = loaderMessageForLoad(path);
        ASSERT_FALSE(message.empty());
        Status status;
        EXPECT_EQ(kodynlib_load(path.c_str(), RTLD_NOW | RTLD_GLOBAL, status.get()), nullptr);
        EXPECT_EQ(dlerror(), nullptr) << "the loader's message was left behind";

        EXPECT_EQ(status.code(), koapalerr_invalidParameter);
        const std::string file = fileMember(status.json());
        EXPECT_TRUE(endsWith(file, sourceTail)) << file;
        EXPECT_EQ(status.json(),
                  expectedDetails(
                      file, 65,
                      "{\"debug\":\"failed to kodynlib_load library\",\"path\":\"" + path + "\"}") +
                      internalError(message));
    }
}

TEST(KodynlibLoad, AFailedLoadReplacesAWarning) {
    const std::string path = "/nonexistent-kodynlib/libwarned.so";
    const std::string message = loaderMessageForLoad(path);
    Status status;
    ASSERT_TRUE(koerr_setCode(status.get(), 3));
    ASSERT_NE(koerr_setJson(status.get(), "{\"warning\":\"earlier\"}"), nullptr);
    EXPECT_EQ(kodynlib_load(path.c_str(), RTLD_NOW, status.get()), nullptr);
    EXPECT_EQ(status.code(), koapalerr_invalidParameter);
    EXPECT_EQ(status.json(),
              expectedDetails(
                  fileMember(status.json()), 65,
                  "{\"debug\":\"failed to kodynlib_load library\",\"path\":\"" + path + "\"}") +
                  internalError(message));
}

TEST(KodynlibSymbol, AMissingSymbolGivesTheExactDetailsAndKeepsTheHandle) {
    Status loadStatus;
    void* handle = kodynlib_load(testLibrary, RTLD_NOW, loadStatus.get());
    ASSERT_NE(handle, nullptr) << loadStatus.json();
    EXPECT_EQ(loadStatus.code(), 0);
    EXPECT_EQ(loadStatus.json(), "");

    dlsym(handle, "kodynlibMissingSymbol");
    const char* direct = dlerror();
    const std::string message = direct != nullptr ? direct : "";
    ASSERT_FALSE(message.empty());

    Status status;
    EXPECT_EQ(kodynlib_symbol(handle, "kodynlibMissingSymbol", status.get()), nullptr);
    EXPECT_EQ(dlerror(), nullptr) << "the loader's message was left behind";
    EXPECT_EQ(status.code(), koapalerr_invalidParameter);
    const std::string file = fileMember(status.json());
    EXPECT_TRUE(endsWith(file, sourceTail)) << file;
    EXPECT_EQ(status.json(), expectedDetails(file, 140,
                                             "{\"debug\":\"failed to get symbol\","
                                             "\"kodynlib_symbol\":\"kodynlibMissingSymbol\"}") +
                                 internalError(message));

    Status found;
    auto answer =
        reinterpret_cast<int (*)()>(kodynlib_symbol(handle, "kodynlibTestAnswer", found.get()));
    ASSERT_NE(answer, nullptr) << found.json();
    EXPECT_EQ(answer(), 42);
    EXPECT_EQ(found.code(), 0);
    kodynlib_close(handle);
}

TEST(KodynlibClose, TheNullHandleOfAFailedLoadIsIgnored) {
    // The system loader crashes on a null handle.
    kodynlib_close(nullptr);
    Status status;
    void* handle = kodynlib_load(testLibrary, RTLD_NOW, status.get());
    ASSERT_NE(handle, nullptr);
    kodynlib_close(handle);
    EXPECT_EQ(dlerror(), nullptr);
}

// Lets the first buffer be made but refuses to grow it.
bool refuseToGrow(koerr_Status* status, uint32_t newCapacity) {
    if (newCapacity > 512) return false;
    return koerr_defaultReallocate(status, newCapacity);
}

TEST(KodynlibLoad, DetailsThatDoNotFitAreLeftOutButTheCodeIsSet) {
    Status status(refuseToGrow);
    const std::string path = longMissingPath();
    EXPECT_EQ(kodynlib_load(path.c_str(), RTLD_NOW, status.get()), nullptr);
    EXPECT_EQ(dlerror(), nullptr);
    EXPECT_EQ(status.code(), koapalerr_invalidParameter);
    const std::string json = status.json();
    EXPECT_EQ(json.rfind(expectedDetails(fileMember(json), 65, "{"), 0), 0u) << json;
    EXPECT_EQ(json.find("internal_error"), std::string::npos) << json;
    // What did fit still closes as one object.
    const char* end = koerr_jsonRootEnd(json.c_str());
    ASSERT_NE(end, nullptr) << json;
    EXPECT_EQ(end, json.c_str() + json.size() - 1);
}

// A fresh process, so that "not loaded" means the loader was never asked.
MARLET_CHILD_ROLE(kodynlibSkipsOnError) {
    koerr_Status status = KOERR_STATUS_INIT;
    koerr_setCode(&status, koapalerr_memoryFull);
    koerr_setJson(&status, "{\"earlier\":1}");
    CHILD_CHECK(kodynlib_load(testLibrary, RTLD_NOW, &status) == nullptr);
    CHILD_CHECK(dlopen(testLibrary, RTLD_NOW | RTLD_NOLOAD) == nullptr);
    CHILD_CHECK(kodynlib_symbol(RTLD_DEFAULT, "dlopen", &status) == nullptr);
    CHILD_CHECK(status.code == koapalerr_memoryFull);
    CHILD_CHECK(std::string(status.json) == "{\"earlier\":1}");
    koerr_defaultReallocate(&status, 0);
    return 0;
}

TEST(KodynlibLoad, AStatusHoldingAnErrorSkipsTheLoader) {
    testsupport::ChildResult child = testsupport::runChildRole("kodynlibSkipsOnError");
    EXPECT_EQ(child.exitStatus, 0) << child.output;
}

}  // namespace
