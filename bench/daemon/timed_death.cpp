// A daemon that ends by itself: after a random delay it stamps the moment
// and exits at once.  The stamp is written through a file opened
// beforehand, so that nothing but the exit lies between stamp and death.
#include <fcntl.h>
#include <unistd.h>

#include <ctime>
#include <random>

#include "bench/daemon/daemon_modes.h"
#include "bench/harness/daemon_protocol.h"
#include "bench/harness/monotonic_clock.h"

namespace bench {
namespace {

int64_t randomDelayMicroseconds() {
    const int64_t minimum = environmentNumber(deathMinimumVariable, 0);
    const int64_t spread = environmentNumber(deathSpreadVariable, 1000000);
    std::mt19937_64 random(static_cast<uint64_t>(monotonicNanoseconds()) ^
                           static_cast<uint64_t>(getpid()));
    return minimum +
           (spread > 0 ? static_cast<int64_t>(random() % static_cast<uint64_t>(spread)) : 0);
}

void sleepMicroseconds(int64_t microseconds) {
    struct timespec remaining = {static_cast<time_t>(microseconds / 1000000),
                                 static_cast<long>(microseconds % 1000000) * 1000};
    while (nanosleep(&remaining, &remaining) != 0) {
    }
}

}  // namespace

int runTimedDeath(const DaemonCommandLine& commandLine) {
    const std::string file = deathStampFile(environmentText(scratchVariable), commandLine.instID);
    const int fd = open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) return 1;
    sleepMicroseconds(randomDelayMicroseconds());
    const int64_t stamp = monotonicNanoseconds();
    const bool written = write(fd, &stamp, sizeof stamp) == static_cast<ssize_t>(sizeof stamp);
    _exit(written ? 0 : 1);
}

}  // namespace bench
