// The table of `midivoice` blocks: the compiler fills it, the MIDI player
// reads it. Each block holds the components it registered with `midi` and
// `midictrl`, and the channel, program and note sets that decide which notes
// it plays. Also the usage sets of the song, which decide which blocks are
// compiled at all.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace vard {

class SignalNode;

// Element k is bit k mod 8 of byte k div 8.
using ChannelSet = std::array<std::uint8_t, 2>;
using NoteSet = std::array<std::uint8_t, 16>;  // programs and keys 0..127

template <std::size_t N>
bool SetContains(const std::array<std::uint8_t, N>& set, unsigned element) {
    return element / 8 < N && (set[element / 8] >> (element % 8) & 1) != 0;
}

template <std::size_t N>
bool SetsMeet(const std::array<std::uint8_t, N>& a, const std::array<std::uint8_t, N>& b) {
    for (std::size_t i = 0; i < N; ++i)
        if ((a[i] & b[i]) != 0) return true;
    return false;
}

struct MidiComponent {
    SignalNode* node;
    std::uint16_t status;  // the status the node follows; controller × 256 + 0xB0 for midictrl
};

constexpr int kMaxMidiComponents = 255;

struct MidiVoiceBlock {
    ChannelSet channels{};
    NoteSet programs{};
    std::vector<MidiComponent> components;
    std::unique_ptr<NoteSet> notes;  // none: every note
};

using VoiceBlocks = std::vector<MidiVoiceBlock>;

// Channels, programs and keys a song uses; all empty without a song, so that
// no `midivoice` body is compiled.
struct MidiUsage {
    ChannelSet channels{};
    NoteSet programs{};
    NoteSet keys{};
};

// Whether a `midivoice` block with these sets is compiled for the song.
bool VoiceBlockIsUsed(const MidiUsage& usage, const ChannelSet& channels, const NoteSet& programs,
                      const NoteSet* notes);

}  // namespace vard
