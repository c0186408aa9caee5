// The options of our own that are whole words, taken out of the argument list
// before the letter scan (which compares letters without regard to case):
// --devices, --midi-ports and --midi-in[=<port>].
#pragma once

#include <string>
#include <vector>

#include "vard/base/settings.h"

namespace vard {

struct WholeWordOptions {
    bool listDevices = false;
    bool listMidiPorts = false;
};

// Removes the whole-word options from arguments, filling words and settings.
void TakeWholeWordOptions(std::vector<std::string>& arguments, WholeWordOptions& words,
                          Settings& settings);

}  // namespace vard
