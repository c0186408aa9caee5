// The run's one-line progress display: the load figure, the size of the
// block's code, the quality counter, the clocks of the sound devices and,
// for a run of fixed length, how far it has got. The line ends with a
// carriage return so that the next one overwrites it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "vard/driver/console_pacing.h"

namespace common {
class Console;
}  // namespace common

namespace vard {

struct ProgressFigures {
    double load = 0.0;  // 0 .. 1
    std::size_t codeSize = 0;
    int quality = 0;
    // The recording clock, shown when there is a recording device; the
    // playing clock and the difference only when there is both.
    bool withInput = false;
    bool withOutput = false;
    double inputSeconds = 0.0;
    double outputSeconds = 0.0;
    double programSeconds = 0.0;
    // Progress is shown when the run has a fixed length of more than 0.
    std::int64_t samplesDone = 0;
    std::int64_t endSamples = -1;
};

std::string FormatProgressLine(const ProgressFigures& figures);

// Paces the progress lines: a block asks whether its line is due, at most
// once per interval, and only then gathers the figures and writes them.
// After the last block Finish writes the final state, so that the line left
// standing is never one the pacing held back.
class ProgressDisplay {
  public:
    ProgressDisplay(common::Console& console, const TickClock& clock, std::uint32_t intervalMs)
        : console_(console), clock_(clock), pacer_(intervalMs) {}

    bool Due();
    void Write(const ProgressFigures& figures);
    // Writes figures when a block has asked for a line before.
    void Finish(const ProgressFigures& figures);

  private:
    common::Console& console_;
    const TickClock& clock_;
    Pacer pacer_;
    bool shown_ = false;
};

}  // namespace vard
