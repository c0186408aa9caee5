// The compile filter of `midivoice` blocks against the song's usage sets.
#include "vard/midi/voice_blocks.h"

namespace vard {

bool VoiceBlockIsUsed(const MidiUsage& usage, const ChannelSet& channels, const NoteSet& programs,
                      const NoteSet* notes) {
    if (!SetsMeet(channels, usage.channels)) return false;
    if (!SetsMeet(programs, usage.programs)) return false;
    return notes == nullptr || SetsMeet(*notes, usage.keys);
}

}  // namespace vard
