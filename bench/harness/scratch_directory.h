// The run's private directory for the files the daemons leave for the
// host; removed with everything in it when the run ends.
#ifndef MARLET_BENCH_SCRATCH_DIRECTORY_H
#define MARLET_BENCH_SCRATCH_DIRECTORY_H

#include <string>

namespace bench {

class ScratchDirectory {
public:
    ScratchDirectory();  // throws std::runtime_error when none can be made
    ~ScratchDirectory();
    ScratchDirectory(const ScratchDirectory&) = delete;
    ScratchDirectory& operator=(const ScratchDirectory&) = delete;

    const std::string& path() const { return directory; }

private:
    std::string directory;
};

}  // namespace bench

#endif
