// Which backend writes the programs: the one named ("interp" or "native",
// from VARD_BACKEND) or, without a name, native code where this build can
// run it and the portable interpreter elsewhere.
#include <cstring>

#include "vard/engine/backend/emitter.h"
#include "vard/engine/backend/interp/interp_backend.h"
#if VARD_HAVE_NATIVE
#include "vard/engine/backend/x86/x86_backend.h"
#endif

namespace vard {

bool NativeBackendAvailable() {
    return VARD_HAVE_NATIVE != 0;
}

bool ChooseBackend(const char* name, BackendKind& kind, std::string* problem) {
    kind = NativeBackendAvailable() ? BackendKind::Native : BackendKind::Interp;
    if (name == nullptr || *name == '\0') return true;
    if (std::strcmp(name, "interp") == 0) {
        kind = BackendKind::Interp;
        return true;
    }
    if (std::strcmp(name, "native") == 0) {
        if (NativeBackendAvailable()) {
            kind = BackendKind::Native;
            return true;
        }
        if (problem != nullptr) {
            *problem = "VARD_BACKEND=native: this build cannot run native code on this processor";
        }
        return false;
    }
    if (problem != nullptr) {
        *problem = std::string("VARD_BACKEND: unknown backend \"") + name +
                   "\" (use \"native\" or \"interp\")";
    }
    return false;
}

std::unique_ptr<ProgramBackend> MakeBackend(BackendKind kind) {
#if VARD_HAVE_NATIVE
    if (kind == BackendKind::Native) return MakeX86Backend();
#else
    if (kind == BackendKind::Native) return nullptr;
#endif
    return MakeInterpBackend();
}

}  // namespace vard
