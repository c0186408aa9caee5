// The lines that end a run: for each output file and device, its name, the
// peak level of each channel in dBFS and how many samples did not fit in 16
// bits, so that a user sees at once whether a mix needs another gain.
#pragma once

#include <string>
#include <vector>

#include "vard/engine/sink_nodes.h"

namespace vard {

// "demo.wav: peak -1.2 dBFS, 0 samples clipped"; channels after the first
// add their peak ("peak -3.0 / -2.5 dBFS"); wrapped instead of clipped
// when clipping is off. A silent channel shows "-inf".
std::string LevelReportLine(const std::string& name, const std::vector<ChannelLevel>& levels,
                            bool clipping);

}  // namespace vard
