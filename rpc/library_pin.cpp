// The pin: the library's own path, found through the address of this code,
// opened again with RTLD_NODELETE.  RTLD_NOLOAD opens nothing new, and glibc
// refuses a mode without one of RTLD_LAZY or RTLD_NOW.
#include "rpc/library_pin.h"

#include <dlfcn.h>

#include <mutex>

namespace rpc {
namespace {

std::once_flag pinOnce;

void pinNow() {
    Dl_info info{};
    if (dladdr(reinterpret_cast<void*>(&pinLibrary), &info) == 0 || info.dli_fname == nullptr) {
        return;
    }
    // The handle is never closed: the reference it holds is the pin's too.
    dlopen(info.dli_fname, RTLD_LAZY | RTLD_NOLOAD | RTLD_NODELETE);
}

}  // namespace

void pinLibrary() noexcept {
    try {
        std::call_once(pinOnce, pinNow);
    } catch (...) {
        // call_once fails only when threads cannot be synchronised; the
        // next call tries again.
    }
}

}  // namespace rpc
