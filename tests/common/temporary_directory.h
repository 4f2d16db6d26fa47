// A private scratch folder for one test: a fresh directory under the
// system's temporary folder, removed with everything in it at the end of
// the scope, so tests never write outside their own folders.
#ifndef MARLET_TESTS_TEMPORARY_DIRECTORY_H
#define MARLET_TESTS_TEMPORARY_DIRECTORY_H

#include <string>

namespace testsupport {

class TemporaryDirectory {
public:
    TemporaryDirectory();
    ~TemporaryDirectory();
    TemporaryDirectory(const TemporaryDirectory&) = delete;
    TemporaryDirectory& operator=(const TemporaryDirectory&) = delete;

    // Empty when no directory could be made.
    const std::string& path() const { return path_; }
    std::string file(const std::string& name) const { return path_ + "/" + name; }
    // Writes the bytes to name (created or replaced) and returns its path.
    std::string write(const std::string& name, const std::string& bytes) const;
    std::string makeDirectory(const std::string& name) const;

private:
    std::string path_;
};

}  // namespace testsupport

#endif
