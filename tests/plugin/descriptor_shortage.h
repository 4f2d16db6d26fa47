// A process with no descriptor left: the limit is lowered and every
// descriptor below it taken, for as long as the object lives.
#ifndef MARLET_TESTS_PLUGIN_DESCRIPTOR_SHORTAGE_H
#define MARLET_TESTS_PLUGIN_DESCRIPTOR_SHORTAGE_H

#include <sys/resource.h>

#include <vector>

namespace testsupport {

class DescriptorShortage {
public:
    DescriptorShortage();
    ~DescriptorShortage();
    DescriptorShortage(const DescriptorShortage&) = delete;
    DescriptorShortage& operator=(const DescriptorShortage&) = delete;

    // True when no further descriptor can be opened.
    bool exhausted() const;

private:
    struct rlimit saved_ {};
    std::vector<int> fillers_;
};

}  // namespace testsupport

#endif
