// How often the run loop touches the console: the progress line and the key
// test each cost a system call or more, too many to pay on every block of a
// short block length. A pacer lets an action through at most once per
// interval of a millisecond clock that the caller may replace (tests).
#pragma once

#include <cstdint>
#include <functional>

namespace common {
class Console;
}  // namespace common

namespace vard {

// Milliseconds since an arbitrary start; wraps around.
using TickClock = std::function<std::uint32_t()>;

// The monotonic clock of the process.
std::uint32_t SteadyTicks();

// Intervals in milliseconds; 0 lets every call through.
struct ConsolePacing {
    std::uint32_t progressLineMs = 0;
    std::uint32_t keyTestMs = 0;
};

// What an interactive run uses: ten progress lines a second at most, a key
// test every 10 ms at most (well below what a person notices).
constexpr ConsolePacing kInteractivePacing{100, 10};

class Pacer {
  public:
    explicit Pacer(std::uint32_t intervalMs) : interval_(intervalMs) {}

    // True on the first call and whenever the interval has passed since the
    // last call that answered true.
    bool Due(std::uint32_t now) {
        if (started_ && now - last_ < interval_) return false;
        started_ = true;
        last_ = now;
        return true;
    }

  private:
    std::uint32_t interval_;
    std::uint32_t last_ = 0;
    bool started_ = false;
};

// The console's key test, asked of the console at most once per interval;
// in between it answers false.
class KeyWatch {
  public:
    KeyWatch(common::Console& console, const TickClock& clock, std::uint32_t intervalMs)
        : console_(console), clock_(clock), pacer_(intervalMs) {}

    bool Pressed();

  private:
    common::Console& console_;
    const TickClock& clock_;
    Pacer pacer_;
};

}  // namespace vard
