// Keeps the program's clock with the recording clock. A recording and a
// playing device never run at exactly the same speed; when their positions
// drift more than 50 ms apart, the program and the playing clock both move
// 30 % of the way toward the recording clock.
#pragma once

#include <cstdint>

namespace vard {

struct ClockCorrection {
    bool needed = false;
    std::int32_t skipTo = 0;     // the program's new sample position
    double outputSeconds = 0.0;  // the playing device's new position
};

// in and out are the device positions in seconds, samplesRun the program's
// position at sampleRate.
ClockCorrection SyncClocks(double in, double out, std::int32_t samplesRun, double sampleRate);

}  // namespace vard
