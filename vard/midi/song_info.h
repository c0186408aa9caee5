// What the rest of the program needs to know about a song besides its
// events: the usage sets in the form the `midivoice` filter reads, and how
// long the song lasts.
#pragma once

#include "vard/midi/midi_file.h"
#include "vard/midi/voice_blocks.h"

namespace vard {

// The song's channels, programs and keys as the compiler's usage sets.
MidiUsage VoiceUsage(const SongUsage& usage);

// Seconds from the start of the song to its last event, following its tempo
// changes the way the player does; negative when the song has no timing
// (no header or no events).
double SongSeconds(const MidiSong& song);

}  // namespace vard
