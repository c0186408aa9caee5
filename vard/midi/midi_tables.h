// The two lookup tables of MIDI playback, computed once when the program
// starts: the scale that turns a 7-bit velocity into a Fixed15 level, and the
// equal-tempered frequency of every key with key 69 at 440 Hz.
#pragma once

#include <array>
#include <cstdint>

namespace vard {

struct MidiTables {
    static constexpr float kReferencePitch = 440.0f;
    // v × 32768 div 127: 0 → 0, 127 → 32768 (Fixed15 1.0).
    std::array<std::uint16_t, 128> velocityScale{};
    // Hz of each key.
    std::array<float, 128> noteFrequency{};
};

// Builds the tables on the first call; later calls return the same tables.
const MidiTables& TheMidiTables();

inline std::int32_t VelocityScale(unsigned velocity) {
    return TheMidiTables().velocityScale[velocity & 0x7F];
}
inline float NoteFrequency(unsigned key) {
    return TheMidiTables().noteFrequency[key & 0x7F];
}

}  // namespace vard
