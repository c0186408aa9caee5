// The numbered run-time stop: the one way an internal limit ends the process.
#include "common/platform/runtime_stop.h"

#include <cstdio>
#include <cstdlib>

namespace common {

void RuntimeStop(int code) {
    std::fflush(stdout);
    std::fprintf(stderr, "Runtime error %d\n", code);
    std::exit(code);
}

}  // namespace common
