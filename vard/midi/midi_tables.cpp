// Computes the velocity and note-frequency tables of MIDI playback.
#include "vard/midi/midi_tables.h"

#include <cmath>

namespace vard {
namespace {

// ln 2 / 12: one equal-tempered semitone.
constexpr double kSemitone = 0.05776226504643;

MidiTables BuildTables() {
    MidiTables tables;
    for (unsigned v = 0; v < 128; ++v)
        tables.velocityScale[v] = static_cast<std::uint16_t>(v * 32768u / 127u);
    for (int n = 0; n < 128; ++n) {
        tables.noteFrequency[n] =
            static_cast<float>(MidiTables::kReferencePitch * std::exp((n - 69) * kSemitone));
    }
    return tables;
}

}  // namespace

const MidiTables& TheMidiTables() {
    static const MidiTables tables = BuildTables();
    return tables;
}

}  // namespace vard
