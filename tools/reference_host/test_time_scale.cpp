// The test time scale from its environment variable.
#include "tools/reference_host/test_time_scale.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace refhost {

TestTimeScale testTimeScale(const char* value, bool underServiceManager) {
    TestTimeScale result;
    if (value == nullptr) return result;
    const std::string name = testTimeScaleVariable;
    if (underServiceManager) {
        result.message = name + " ignored: the host runs under a service manager";
        return result;
    }
    char* end = nullptr;
    const double scale = std::strtod(value, &end);
    if (end == value || *end != '\0' || !std::isfinite(scale) || scale < smallestTestTimeScale ||
        scale > 1.0) {
        result.message = name + " ignored: \"" + value + "\" is not a scale from 0.01 to 1";
        return result;
    }
    result.scale = scale;
    char text[96];
    std::snprintf(text, sizeof text, "%s=%g: the host's restart waits are shortened for a test",
                  testTimeScaleVariable, scale);
    result.message = text;
    return result;
}

}  // namespace refhost
