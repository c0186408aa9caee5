// Module definition files: plain text lines that say, instrument by
// instrument, which MIDI channel, program, track, fixed note, transposition,
// voice count and stereo position the converter gives it.
#pragma once

#include <string>
#include <string_view>

#include "korvel/conversion.h"
#include "korvel/module_data.h"

namespace common {
class Console;
}

namespace korvel {

struct DefinitionResult {
    bool ok = true;
    // When not ok: the lines to write, ending the run.
    std::string message;  // "Definition file error: ... at line n", or the not-found line
    std::string rest;     // what was left of the line; absent for the not-found case
    bool hasRest = false;
};

// Removes the next token from the front of the line; empty when the line is
// exhausted. A blank ends a token; a tab does so only when no blank remains.
std::string NextToken(std::string& line);

// Applies the text of a definition file to the mapping. The text is what the
// file holds; the file name is not needed here.
DefinitionResult ApplyDefinitions(std::string_view text, const ModuleData& module,
                                  Conversion& conversion);

// Finds "<base>.MDF" in the current directory, then beside the module, writes
// "Reading module definition file" and applies it.
DefinitionResult ReadDefinitionFile(const std::string& modulePath, const ModuleData& module,
                                    Conversion& conversion, common::Console& console);

}  // namespace korvel
