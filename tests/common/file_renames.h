// Counting the files replaced in some folders: an inotify watch for names
// renamed into place, as an atomic write replaces a file.
#ifndef MARLET_TESTS_COMMON_FILE_RENAMES_H
#define MARLET_TESTS_COMMON_FILE_RENAMES_H

#include <chrono>
#include <map>
#include <string>
#include <vector>

namespace testsupport {

class FileRenames {
public:
    // Counts from now on; watching() is false when a folder cannot be watched.
    explicit FileRenames(const std::vector<std::string>& folders);
    ~FileRenames();
    FileRenames(const FileRenames&) = delete;
    FileRenames& operator=(const FileRenames&) = delete;

    bool watching() const { return fd_ >= 0; }
    // Takes the renames queued, and those that come until the deadline.
    void countUntil(std::chrono::steady_clock::time_point deadline);
    // Renames into the name so far, in any of the folders.
    int of(const std::string& name) const;

private:
    void take();

    int fd_;
    std::map<std::string, int> counts_;
};

}  // namespace testsupport

#endif
