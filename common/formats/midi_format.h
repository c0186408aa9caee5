// The byte values of the Standard MIDI File format that both the reader of
// songs and the writer of converted modules use: the status bytes of channel
// messages (channel bits clear), of system-exclusive and meta events, and the
// meta event types.
#pragma once

#include <cstdint>

namespace common {

constexpr std::uint8_t kNoteOff = 0x80;
constexpr std::uint8_t kNoteOn = 0x90;
constexpr std::uint8_t kKeyPressure = 0xA0;
constexpr std::uint8_t kControlChange = 0xB0;
constexpr std::uint8_t kProgramChange = 0xC0;
constexpr std::uint8_t kChannelPressure = 0xD0;
constexpr std::uint8_t kPitchBend = 0xE0;

constexpr std::uint8_t kSysExStatus = 0xF0;
constexpr std::uint8_t kMetaStatus = 0xFF;

constexpr std::uint8_t kMetaText = 0x01;
constexpr std::uint8_t kMetaCopyright = 0x02;
constexpr std::uint8_t kMetaTrackName = 0x03;
constexpr std::uint8_t kMetaEndOfTrack = 0x2F;
constexpr std::uint8_t kMetaTempo = 0x51;

}  // namespace common
