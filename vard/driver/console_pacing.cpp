// The process clock behind the pacers, and the paced key test.
#include "vard/driver/console_pacing.h"

#include <chrono>

#include "common/platform/console.h"

namespace vard {

std::uint32_t SteadyTicks() {
    using namespace std::chrono;
    return static_cast<std::uint32_t>(
        duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

bool KeyWatch::Pressed() {
    return pacer_.Due(clock_()) && console_.KeyPressed();
}

}  // namespace vard
