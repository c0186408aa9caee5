// The machine's MIDI inputs through RtMidi (the JACK server's MIDI ports when
// one runs, then the ALSA sequencer's), listed and opened as a live input.
// Under JACK the program's port is vard:midi_in.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "vard/midi/live_input.h"

namespace vard {

// Every MIDI port the program can read from, numbered from 1 in this order;
// each name starts with its sound system ("JACK: ", "ALSA: ").
std::vector<std::string> ListMidiInputPorts();

enum class MidiOpenResult { kOk, kNoSuchPort, kCannotOpen, kNotBuilt };

// Opens the port a --midi-in value names: a number of the list, a part of a
// port's name (case ignored), or empty or 0 for a port of our own that
// other programs connect to. opened receives the name of what was opened.
MidiOpenResult OpenMidiInput(const std::string& port, std::unique_ptr<LiveMidiInput>& input,
                             std::string& opened);

}  // namespace vard
