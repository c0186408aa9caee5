// The converter's main sequence: command line, module, optional definition
// file, conversion, MIDI file and optional source file, with one console line
// for every problem. The result is the process's exit status: 0 when
// everything asked was done, 1 after an error, 2 after a command-line error.
#pragma once

#include <string>
#include <vector>

namespace common {
class Console;
}

namespace korvel {

// Writes its progress and problems on console.
int RunConverter(const std::vector<std::string>& arguments, common::Console& console);

}  // namespace korvel
