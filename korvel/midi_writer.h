// Writing the converted tracks as a Standard MIDI File of format 1 with 48
// ticks per quarter note: delta times as variable-length quantities, running
// status within a track, and each track's length patched in afterwards.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "korvel/midi_track.h"

namespace korvel {

constexpr uint16_t kTicksPerQuarter = 48;

class MidiWriter {
  public:
    explicit MidiWriter(const EventTracks& tracks) : tracks_(tracks) {}

    // The whole file into Bytes(); false when an event cannot be written, with
    // Bytes() holding what was written up to that point.
    bool EncodeFile();
    bool WriteTrack(const MidiTrack& track);
    bool WriteEvent(const TrackEvent& event);
    // 0 ... 268435455 as one to four bytes; anything larger writes nothing and fails.
    bool WriteVarLen(uint32_t value);

    const std::vector<uint8_t>& Bytes() const { return bytes_; }

  private:
    void WriteBigEndian(uint32_t value, int byteCount);

    const EventTracks& tracks_;
    std::vector<uint8_t> bytes_;
    uint8_t runningStatus_ = 0;
    uint32_t lastTime_ = 0;
    bool failed_ = false;
};

enum class MidiWriteResult {
    kOk,
    kFailed,       // the file cannot be created, or a track cannot be encoded
    kWriteFailed,  // the disk refused the bytes (full, or over the size limit)
};
// Creates (or truncates) the file and writes every track into it; after a
// failure the file holds what was written before it.
MidiWriteResult WriteMidiFile(const std::string& path, const EventTracks& tracks);

}  // namespace korvel
