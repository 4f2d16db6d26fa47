// Reporting the changes between failing and working writes of one file.
#include "tools/ptpd_wrapper/base/write_reporter.h"

#include <cstdio>

namespace ptpd {

void WriteReporter::failed(const std::string& reason) {
    if (failing_) return;
    failing_ = true;
    std::fprintf(stderr, "ptpd_wrapper: cannot write %s: %s\n", what_.c_str(), reason.c_str());
}

void WriteReporter::written() {
    if (!failing_) return;
    failing_ = false;
    std::fprintf(stderr, "ptpd_wrapper: %s written again\n", what_.c_str());
}

}  // namespace ptpd
