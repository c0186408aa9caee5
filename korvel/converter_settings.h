// The settings of one converter run, taken from the command line once and
// read by every later step. Passed by reference; there are no globals.
#pragma once

#include <cstdint>
#include <string>

namespace korvel {

struct ConverterSettings {
    std::string modulePath;       // expanded, with ".MOD" or ".mod" added when it had no extension
    std::string midiPath;         // base name + ".MID" in the current directory unless given
    std::string sampleDirectory;  // empty, or an expanded directory ending in "/"
    bool infoOnly = false;
    bool useDefinitionFile = false;
    bool writeSource = false;
    bool writePlayProgram = false;  // --play: also a program that renders the song
    bool countVoices = true;
    int16_t forcedInstrumentCount = 0;  // 0: taken from the module's signature
};

}  // namespace korvel
