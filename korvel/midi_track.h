// The converted song's events, held per track in time order until the MIDI
// writer puts them into a file. Texts of meta events are kept beside the
// tracks and referred to by number, so events stay plain records.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "common/containers/record_array.h"
#include "common/formats/midi_format.h"

namespace korvel {

using common::kMetaEndOfTrack;
using common::kMetaStatus;
using common::kMetaTempo;
using common::kMetaText;
using common::kMetaTrackName;

using common::kKeyPressure;
using common::kNoteOn;
using common::kPitchBend;
using common::kProgramChange;

struct TrackEvent {
    uint32_t time;          // ticks, 48 per quarter note
    uint8_t channelOrType;  // channel of a channel message, type of a meta event
    uint8_t status;         // status without channel bits, or kMetaStatus
    // Channel message: the data bytes (a bend's 14-bit value low byte first).
    // Tempo: a 32-bit value. Text: 1 + the text's number, 0 for none.
    uint8_t payload[4];

    uint32_t Value() const {
        return payload[0] | payload[1] << 8 | payload[2] << 16 | uint32_t{payload[3]} << 24;
    }
};

struct CompareEventTime {
    int operator()(const TrackEvent& a, const TrackEvent& b) const {
        return a.time < b.time ? -1 : (a.time > b.time ? 1 : 0);
    }
};

using MidiTrack = common::SortedRecordArray<TrackEvent, CompareEventTime>;

class EventTracks {
  public:
    // Drops every track and text and creates `count` empty tracks.
    void Reset(int count);
    int Count() const { return static_cast<int>(tracks_.size()); }
    const MidiTrack& Track(int t) const { return tracks_[t]; }

    // Inserts behind every event of the same or an earlier time, so events of
    // one tick keep the order in which they were made. Out-of-range tracks
    // receive nothing.
    void Insert(int track, const TrackEvent& event);
    void Append(int track, const TrackEvent& event);

    TrackEvent ChannelEvent(uint32_t time, uint8_t channel, uint8_t status, uint16_t data) const;
    TrackEvent TempoEvent(uint32_t time, uint32_t value) const;
    // Keeps the text up to its first zero byte, at most maxLength characters.
    TrackEvent MakeTextEvent(uint32_t time, uint8_t type, std::string_view text,
                             std::size_t maxLength);
    // The text an event refers to; nullptr when it has none.
    const std::string* Text(const TrackEvent& event) const;

  private:
    std::vector<MidiTrack> tracks_;
    std::vector<std::string> texts_;
};

}  // namespace korvel
