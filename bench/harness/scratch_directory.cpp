// A mkdtemp directory under TMPDIR (or /tmp).
#include "bench/harness/scratch_directory.h"

#include <dirent.h>
#include <unistd.h>

#include <cstdlib>
#include <stdexcept>
#include <vector>

namespace bench {

ScratchDirectory::ScratchDirectory() {
    const char* base = std::getenv("TMPDIR");
    std::string pattern = std::string(base != nullptr && *base != '\0' ? base : "/tmp") +
                          "/marlet-bench.XXXXXX";
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    if (mkdtemp(name.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    directory = name.data();
}

ScratchDirectory::~ScratchDirectory() {
    // The daemons write only plain files here.
    if (DIR* listing = opendir(directory.c_str())) {
        while (const dirent* entry = readdir(listing)) {
            const std::string name = entry->d_name;
            if (name != "." && name != "..") unlink((directory + "/" + name).c_str());
        }
        closedir(listing);
    }
    rmdir(directory.c_str());
}

}  // namespace bench
