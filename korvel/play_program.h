// The program that plays a converted module on request (--play): it defines
// the names the generated source uses, sums its instruments with a gain that
// leaves four channels at full level room, and renders the song to a WAV
// file, so that converting and rendering take one command each.
#pragma once

#include <string>

#include "korvel/converter_settings.h"

namespace korvel {

// "play_<base>.tvn", in the current directory beside "<base>.TVN".
std::string PlayProgramName(const ConverterSettings& settings);

// The program's text: it includes "<base>.TVN" and writes "<base>.wav".
std::string PlayProgramText(const ConverterSettings& settings);

// Writes the program; false when it cannot be created or written.
bool WritePlayProgram(const ConverterSettings& settings);

}  // namespace korvel
