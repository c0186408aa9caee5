// Reads a Standard MIDI File into one time-ordered list of events, with the
// header's timing and the programs, keys and channels the song uses. The file
// is untrusted: any byte sequence gives a clean (maybe empty) song or an
// error result, and reading it never leaves the file's bytes.
#pragma once

#include <bitset>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "common/containers/record_array.h"
#include "common/formats/chunk_stream.h"
#include "common/formats/midi_format.h"

namespace common {
class Console;
}  // namespace common

namespace vard {

// One timed event: 10 bytes of content, kept naturally aligned so that its
// fields can be used like any others; a song holds one per event and nothing
// else besides the bytes of its texts. For meta events (status 0xFF)
// `channel` holds the meta type. `data` holds, by status: the data bytes (0x80-0xDF, 0xF2,
// 0xF3; each below 128), the 14-bit bend value (0xE0-0xEF, see BendValue),
// the tempo in microseconds per quarter note (meta type 0x51, see
// TempoValue), or a reference to a data block (other meta events and system
// exclusive; see EventList::Block).
struct MidiEvent {
    std::int32_t time;  // ticks from the start of the song
    std::uint8_t channel;
    std::uint8_t status;
    std::uint8_t data[4];
};
static_assert(sizeof(MidiEvent) == 12 && alignof(MidiEvent) == 4);

using common::kMetaCopyright;
using common::kMetaEndOfTrack;
using common::kMetaStatus;
using common::kMetaTempo;
using common::kMetaText;
using common::kSysExStatus;
constexpr std::int32_t kLatestEventTime = 2147483646;

// The 32-bit value in `data`, little-endian.
std::uint32_t DataWord(const MidiEvent& event);
// Pitch bend 0..16383, centre 8192.
inline std::uint16_t BendValue(const MidiEvent& event) {
    return static_cast<std::uint16_t>(DataWord(event) & 0xFFFF);
}
// Microseconds per quarter note of a tempo meta event.
inline std::uint32_t TempoValue(const MidiEvent& event) {
    return DataWord(event);
}

struct EventTimeCompare {
    int operator()(const MidiEvent& a, const MidiEvent& b) const {
        return a.time < b.time ? -1 : (a.time > b.time ? 1 : 0);
    }
};

// Events in the order they were appended, searchable by time, together with
// the data blocks of their meta and system-exclusive events. The blocks lie
// one after the other in a single byte store, each behind its length, and an
// event refers to its block by position, so that neither costs an
// allocation of its own.
class EventList : public common::SortedRecordArray<MidiEvent, EventTimeCompare> {
  public:
    static constexpr std::size_t kGrowthStep = 512;
    EventList() : SortedRecordArray(kGrowthStep) {}

    // Appends an event; a non-empty block is kept and the event refers to it.
    // A store that would pass 4 GiB keeps no more blocks.
    void AppendWithBlock(MidiEvent event, std::span<const std::uint8_t> block);
    // The block an event refers to; empty when it has none.
    std::span<const std::uint8_t> Block(const MidiEvent& event) const;
    // Removes every event and block.
    void Clear();
    // Drops the events from index count on and the blocks from storeBytes on.
    void Truncate(std::size_t count, std::size_t storeBytes);
    std::size_t StoreBytes() const { return store_.size(); }
    // The bytes the events and blocks hold, room kept for more included.
    std::size_t MemoryBytes() const { return Capacity() * sizeof(MidiEvent) + store_.capacity(); }

  private:
    std::vector<std::uint8_t> store_;
};

struct MidiHeader {
    bool read = false;  // an "MThd" chunk was found and read
    std::uint16_t format = 0;
    std::uint16_t trackCount = 0;
    std::uint16_t division = 0;  // as stored
    // Division with its top bit set counts frames of time code instead of
    // quarter notes: ticksPerFrame ticks in each of framesPerSecond frames
    // (29 stands for 29.97). Such songs ignore tempo events.
    bool smpte = false;
    std::uint8_t framesPerSecond = 0;
    std::uint8_t ticksPerFrame = 0;
};

// Ticks per second of a time-code song.
double SmpteTicksPerSecond(const MidiHeader& header);

struct SongUsage {
    std::bitset<128> usedPrograms;
    std::bitset<128> usedKeys;
    std::bitset<16> usedChannels;
};

struct MidiSong {
    MidiHeader header;
    EventList events;
    SongUsage usage;
};

// kNotMidi: the file does not start with an "MThd" header.
enum class MidiReadResult { kOk, kCouldNotOpen, kInvalidDivision, kNotMidi };

// The message id the driver reports for a result (0 for kOk); its argument
// is the file name.
int MidiReadMessageId(MidiReadResult result);

// Reads the whole file into song, replacing what it held, and writes
// "Reading midi file <name>" on the console once the file is open.
MidiReadResult ReadMidiFile(const std::string& name, MidiSong& song, common::Console& console);

// The file being read: a big-endian chunk stream with the reading state that
// carries from event to event.
class MidiStream : public common::ChunkStream {
  public:
    MidiStream() : common::ChunkStream(true, common::kMidiFileBufferSize) {}
    std::uint8_t runningStatus = 0;  // 0: none yet; survives from track to track
    int lookAhead = -1;              // a data byte read under running status
    std::int32_t trackTime = 0;
};

bool ReadHeader(MidiStream& stream, MidiHeader& header);
// Reads one "MTrk" chunk up to its end-of-track event and appends its events
// to events. A track that fails appends nothing, and when it fails before
// the end of its chunk it leaves the stream at the chunk's end, so that the
// following tracks can still be read.
bool ReadTrack(MidiStream& stream, EventList& events);
// A variable-length quantity of at most four bytes.
std::uint32_t ReadVarLen(MidiStream& stream);
// One event with its delta time; block receives the bytes of a meta or
// system-exclusive event (empty for others).
bool ReadEvent(MidiStream& stream, MidiEvent& event, std::vector<std::uint8_t>& block);
// Orders events by time, where each of runStarts (ascending, the first 0)
// starts a run of events already in order and the last run ends the list.
// On equal times the earlier run comes first. Works in place with a buffer
// of bounded size, so that a song never needs room for a second copy.
void MergeRuns(EventList& events, const std::vector<std::size_t>& runStarts);
// Adds the keys of note-ons, the programs of program changes and the channels
// of channel messages to usage.
void ScanUsage(const EventList& events, SongUsage& usage);
// The text of a meta event: its bytes up to the first zero byte, at most
// 255; empty for other events and for meta events without a block.
std::string MetaText(const EventList& events, const MidiEvent& event);

}  // namespace vard
