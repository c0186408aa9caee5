// The environment variables vard honours, read once by the driver and handed
// down as options: no stage below reads the environment itself.
#pragma once

#include <string>

#include "vard/audio/audio_driver.h"
#include "vard/driver/command_line.h"
#include "vard/driver/install_paths.h"

namespace vard {

struct EnvironmentOptions {
    // VARD_BACKEND: "native", "interp", or empty for the default.
    std::string backend;
    // VARD_AUDIO, VARD_AUDIO_OUT, VARD_AUDIO_IN.
    AudioChoice audio;
    // VARD_INCLUDE, VARD_SAMPLES.
    SearchPathEnvironment paths;
    // VARD_MIDI_IN: the MIDI file --midi-in plays as if it arrived live, on
    // the simulated sound card's clock; empty for a real MIDI port.
    std::string midiInFile;
    // XDG_CONFIG_HOME and HOME: where the user's settings file lies.
    UserFolders user;
    // VARD_DUMP_CODE: a file that receives the listing of every program
    // written for a block (the generated code, for debugging); empty for none.
    std::string dumpCode;
};

EnvironmentOptions ReadEnvironment();

}  // namespace vard
