// The socket name of an instance's session: a name another local user has
// bound is passed over for the next instance number, and a session that
// cannot start names its socket in the error details.
#include <cjson/cJSON.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <syslog.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>

#include "marlet/kozeltr.h"
#include "marlet/trsubproc_server.h"
#include "plugin/instance.h"
#include "rpc/socket_name.h"
#include "tests/common/child_check.h"
#include "tests/common/child_process.h"
#include "tests/common/syslog_capture.h"
#include "tests/fixtures/test_host/test_host.h"
#include "tests/plugin/daemon_stand_in.h"
#include "tests/plugin/descriptor_shortage.h"

namespace {

using namespace std::chrono_literals;
using testhost::HostFunction;
using plugin::instanceCount;
using Clock = std::chrono::steady_clock;

TRInstance* slot;

const uid_t otherUser = 65534;

// A process of another user that binds a socket name, with the full
// address structure as the session would, until the holder is destroyed.
class ForeignNameHolder {
public:
    explicit ForeignNameHolder(const std::string& name) {
        int ready[2];
        if (pipe(ready) != 0 || pipe(release_) != 0) return;
        struct sockaddr_un address {};
        address.sun_family = AF_UNIX;
        const std::string field = rpc::socketPathField(name);
        std::memcpy(address.sun_path, field.data(), sizeof address.sun_path);
        pid_ = fork();
        if (pid_ == 0) {
            // Only async-signal-safe calls: the test process may have threads.
            close(ready[0]);
            close(release_[1]);
            const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
            CHILD_CHECK(setgid(otherUser) == 0 && setuid(otherUser) == 0);
            CHILD_CHECK(fd >= 0);
            CHILD_CHECK(bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0);
            const char byte = 1;
            CHILD_CHECK(write(ready[1], &byte, 1) == 1);
            char ignored;
            while (read(release_[0], &ignored, 1) < 0 && errno == EINTR) {
            }
            _exit(0);
        }
        close(ready[1]);
        close(release_[0]);
        char byte = 0;
        holding_ = pid_ > 0 && read(ready[0], &byte, 1) == 1;
        close(ready[0]);
    }
    ~ForeignNameHolder() {
        close(release_[1]);
        if (pid_ > 0) waitpid(pid_, nullptr, 0);
    }
    ForeignNameHolder(const ForeignNameHolder&) = delete;
    ForeignNameHolder& operator=(const ForeignNameHolder&) = delete;

    bool holding() const { return holding_; }

private:
    pid_t pid_ = -1;
    int release_[2] = {-1, -1};
    bool holding_ = false;
};

// The printed form of the slot's socket name: '@' for each zero byte.
std::string printableName(int32_t number) {
    return "@marletSubproc@" + standin::instanceIdText(&slot) + "_" + std::to_string(number);
}

TEST(SessionName, NameBoundByAnotherUserIsPassedOverAndTheDaemonReachesTheHost) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root to bind as another user";
    testsupport::clearSyslog();
    const int32_t number = instanceCount;
    ForeignNameHolder holder(rpc::rpcSocketName(&slot, number));
    ASSERT_TRUE(holder.holding());

    koerr_Status status = KOERR_STATUS_INIT;
    const auto before = Clock::now();
    kozeltr_initialize(&slot, nullptr, &status);
    ASSERT_EQ(status.code, 0) << (status.json != nullptr ? status.json : "");
    EXPECT_LT(Clock::now() - before, 2s) << "no wait for a name that is taken";
    // The daemon's command line names the number that was bound; the one
    // taken is used up.
    EXPECT_EQ(slot->argv[4], std::to_string(number + 1));
    EXPECT_EQ(instanceCount, number + 2);
    EXPECT_EQ(testsupport::syslogLinesContaining(printableName(number)).size(), 1u);

    standin::ReportDirectory reports;
    standin::useRole(&slot, standin::callsHost, &reports);
    kozeltr_start(&slot, &status);
    ASSERT_EQ(status.code, 0);
    ASSERT_TRUE(testhost::waitForCalls(HostFunction::setTRQuality, 1, 20s));
    const testhost::HostCall first = testhost::callsOf(HostFunction::setTRQuality)[0];
    EXPECT_EQ(first.trInstanceId, static_cast<void*>(&slot));
    EXPECT_EQ(first.text, standin::callsHostReason);
    kozeltr_stop(&slot);
    kozeltr_finalize(&slot);
}

void* returnAtOnce(TRServerData*) { return nullptr; }

// What a failed initialize left: its code, its details and how long it took.
MARLET_CHILD_ROLE(initializeFailing) {
    const std::string how = args.at(0);
    int32_t number = 0;
    Clock::time_point before;
    koerr_Status status = KOERR_STATUS_INIT;
    if (how == "withoutDescriptors") {
        // One session started and stopped before: a sanitizer build checks
        // the types it meets once, and its check needs a descriptor.
        TRInstance* warmUp = nullptr;
        kozeltr_initialize(&warmUp, nullptr, &status);
        kozeltr_finalize(&warmUp);
        CHILD_CHECK(status.code == 0);
        testsupport::DescriptorShortage shortage;
        CHILD_CHECK(shortage.exhausted());
        number = instanceCount;
        before = Clock::now();
        kozeltr_initialize(&slot, nullptr, &status);
    } else {
        trSubprocServerTest_setServerFunc(returnAtOnce);
        number = instanceCount;
        before = Clock::now();
        kozeltr_initialize(&slot, nullptr, &status);
    }
    const double seconds = std::chrono::duration<double>(Clock::now() - before).count();
    std::printf("code %d\nnumber %d\nnext %d\nseconds %.1f\njson %s\n", status.code, number,
                instanceCount, seconds, status.json != nullptr ? status.json : "");
    if (status.json != nullptr) status.reallocate(&status, 0);
    return 0;
}

struct FailureCase {
    const char* how;
    int errorNumber;      // 0: the details carry no errno
    double leastSeconds;  // the start's wait, when the session thread never serves
};

// Real time kept: the never-serving case waits out the plug-in's own start bound.
TEST(SessionName, SessionThatCannotStartNamesItsSocketInTheDetails) {
    const FailureCase cases[] = {
        {"withoutDescriptors", EMFILE, 0.0},
        {"neverServing", 0, 2.5},
    };
    for (const FailureCase& c : cases) {
        SCOPED_TRACE(c.how);
        const auto result = testsupport::runChildRole("initializeFailing", {c.how});
        ASSERT_EQ(result.exitStatus, 0) << result.output;
        // Thrift may have written lines of its own before.
        const std::string output =
            result.output.substr(std::min(result.output.find("code "), result.output.size()));
        int code = 0, number = -1, next = -1;
        double seconds = 0;
        ASSERT_EQ(std::sscanf(output.c_str(), "code %d\nnumber %d\nnext %d\nseconds %lf", &code,
                              &number, &next, &seconds),
                  4)
            << result.output;
        EXPECT_EQ(code, -52007);
        EXPECT_EQ(next, number) << "a failed start uses up no number";
        EXPECT_GE(seconds, c.leastSeconds);

        const std::string json = output.substr(output.find("json ") + 5);
        cJSON* details = cJSON_Parse(json.c_str());
        ASSERT_NE(details, nullptr) << result.output;
        EXPECT_STREQ(cJSON_GetStringValue(cJSON_GetObjectItem(details, "error_constant")),
                     "marleterr_waitTimedOut");
        const cJSON* internal = cJSON_GetObjectItem(details, "internal_error");
        ASSERT_NE(internal, nullptr) << json;
        const std::string socket = cJSON_GetStringValue(cJSON_GetObjectItem(internal, "socket"));
        EXPECT_EQ(socket.substr(0, 15), "@marletSubproc@") << json;
        EXPECT_EQ(socket.substr(socket.rfind('_') + 1), std::to_string(number)) << json;
        const cJSON* errorNumber = cJSON_GetObjectItem(internal, "code");
        if (c.errorNumber == 0) {
            EXPECT_EQ(errorNumber, nullptr) << json;
        } else {
            ASSERT_NE(errorNumber, nullptr) << json;
            EXPECT_EQ(errorNumber->valueint, c.errorNumber);
            EXPECT_STREQ(cJSON_GetStringValue(cJSON_GetObjectItem(internal, "string")),
                         std::strerror(c.errorNumber));
        }
        cJSON_Delete(details);
    }
}

}  // namespace
