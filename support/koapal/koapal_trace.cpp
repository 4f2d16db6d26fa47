// The trace object: bound to a destination, with its initial settings.
#include "support/koapal/koapal_trace.h"

namespace {

constexpr uint8_t initialSwitches[tTrace::switchCount] = {1, 1, 0, 1, 1, 0, 0, 0, 0, 1, 1};
constexpr uint64_t initialLineLimit = 50;

}  // namespace

tTrace::tTrace(iTraceDestination* destination)
    : destination_(destination),
      switches_(),
      lineLimit_(initialLineLimit),
      linesWritten_(0),
      mutex_(),
      line_(),
      writePosition_(line_) {
    for (size_t i = 0; i < switchCount; ++i) switches_[i] = initialSwitches[i];
}

tTrace::~tTrace() {
    switches_[enabledSwitch] = 0;
    if (switches_[guardedSwitch] != 0 && mutex_.created != 0) koapal_destroyMutex(&mutex_);
}
