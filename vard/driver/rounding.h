// The rounding of times to sample positions in the run loop.
#pragma once

#include <climits>
#include <cmath>
#include <cstdint>

namespace vard {

// Rounds to nearest, ties to even (the default rounding mode), held within
// low .. high: a start or end time from the command line may lie far beyond
// what a sample counter can take.
inline std::int64_t RoundEven(double value, std::int64_t low = INT32_MIN,
                              std::int64_t high = INT32_MAX) {
    const double rounded = std::nearbyint(value);
    if (!(rounded > static_cast<double>(low))) return low;
    if (!(rounded < static_cast<double>(high))) return high;
    return static_cast<std::int64_t>(rounded);
}

}  // namespace vard
