// One result of the preflight check: what was checked, for which instance,
// the verdict, what was found and the one-line fix; and the report that
// collects them as text or JSON.
#ifndef MARLET_TOOLS_REFERENCE_HOST_PREFLIGHT_PREFLIGHT_FINDING_H
#define MARLET_TOOLS_REFERENCE_HOST_PREFLIGHT_PREFLIGHT_FINDING_H

#include <string>
#include <vector>

namespace refhost::preflight {

// A warning is worth reading but does not make the check fail.
enum class Verdict { ok, warning, fail };
const char* verdictName(Verdict verdict);

struct Finding {
    std::string scope;  // "#N IF" for an instance, "host" for the machine
    std::string check;  // "interface", "timeStamping", "ptpPorts", ...
    Verdict verdict = Verdict::ok;
    std::string detail;  // what was found
    std::string fix;     // one line; empty when nothing is to be done
};

// One line per finding: "VERDICT  SCOPE  CHECK: detail" and, below it,
// "    fix: ..." when there is one.
std::string renderText(const std::vector<Finding>& findings);

// {"result": "ok"|"warning"|"fail", "findings": [{scope, check, verdict,
// detail, fix}, ...]}
std::string renderJson(const std::vector<Finding>& findings);

// The worst verdict, ok for none.
Verdict overallVerdict(const std::vector<Finding>& findings);

}  // namespace refhost::preflight

#endif
