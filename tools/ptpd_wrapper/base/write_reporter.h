// What the daemon says about the writes of one file it keeps up to date
// (the status file, the JSON status): a line when writing starts to fail,
// with the reason, and a line when it works again.  A file rewritten every
// second would otherwise say the same thing every second, or, said only
// once, hide that it came back and that it failed again later.
#ifndef MARLET_TOOLS_PTPD_WRAPPER_WRITE_REPORTER_H
#define MARLET_TOOLS_PTPD_WRAPPER_WRITE_REPORTER_H

#include <string>

namespace ptpd {

class WriteReporter {
public:
    // what names the file in the lines: "status file PATH".
    explicit WriteReporter(std::string what) : what_(std::move(what)) {}

    // "ptpd_wrapper: cannot write WHAT: REASON" on standard error, unless
    // the write before failed too.
    void failed(const std::string& reason);
    // "ptpd_wrapper: WHAT written again" when the write before failed.
    void written();

private:
    std::string what_;
    bool failing_ = false;
};

}  // namespace ptpd

#endif
