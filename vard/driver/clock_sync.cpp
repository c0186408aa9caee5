// The drift correction between the recording and the playing clock, in the
// single precision the device positions are kept in.
#include "vard/driver/clock_sync.h"

#include <cmath>

#include "vard/driver/rounding.h"

namespace vard {

ClockCorrection SyncClocks(double in, double out, std::int32_t samplesRun, double sampleRate) {
    const float fin = static_cast<float>(in);
    const float fout = static_cast<float>(out);
    const float d = fin - fout;
    ClockCorrection c;
    if (!(std::fabs(d) > 0.05f)) return c;
    c.needed = true;
    c.skipTo =
        static_cast<std::int32_t>(RoundEven(samplesRun + std::nearbyint(d * sampleRate * 0.3)));
    c.outputSeconds = fout + d * 0.3f;
    return c;
}

}  // namespace vard
