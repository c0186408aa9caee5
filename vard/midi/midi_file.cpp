// Standard MIDI File reading: the header, each track's events with running
// status, and the merge of all tracks into the song's list. Every size read
// from the file is bounded by the file itself, so memory grows at most in
// proportion to the file and every loop ends.
#include "vard/midi/midi_file.h"

#include <algorithm>
#include <cstring>
#include <queue>

#include "common/platform/console.h"
#include "vard/base/diagnostics.h"

namespace vard {
namespace {

constexpr std::uint32_t kMaxMetaLength = 32767;

void SetDataWord(MidiEvent& event, std::uint32_t value) {
    for (int i = 0; i < 4; ++i) event.data[i] = static_cast<std::uint8_t>(value >> (8 * i));
}

bool HasBlockReference(const MidiEvent& event) {
    return event.status == kSysExStatus ||
           (event.status == kMetaStatus && event.channel != kMetaTempo);
}

// Channel-message data bytes are seven bits; a stray byte with the top bit
// set is kept in range so that every consumer may index 128-entry tables.
std::uint8_t ReadDataByte(MidiStream& stream) {
    if (stream.lookAhead >= 0) {
        const int byte = stream.lookAhead;
        stream.lookAhead = -1;
        return static_cast<std::uint8_t>(byte & 0x7F);
    }
    return stream.ReadByte() & 0x7F;
}

bool ReadMetaEvent(MidiStream& stream, MidiEvent& event, std::vector<std::uint8_t>& block) {
    event.channel = stream.ReadByte();
    const std::uint32_t length = ReadVarLen(stream);
    if (event.channel == kMetaTempo) {
        if (length != 3) return false;
        std::uint8_t tempo[3];
        stream.Read(tempo, 3);
        SetDataWord(event, (std::uint32_t{tempo[0]} << 16) | (std::uint32_t{tempo[1]} << 8) |
                               std::uint32_t{tempo[2]});
        return true;
    }
    if (length > kMaxMetaLength) return false;
    // The bytes must be in the file before room is made for them.
    if (length > stream.GetSize() - stream.GetPos()) return false;
    block.resize(length);
    if (length > 0) stream.Read(block.data(), length);
    return true;
}

// The bytes after 0xF0 up to the closing 0xF7 (which is consumed) are the
// block; a length field after 0xF0 is part of them.
bool ReadSysExEvent(MidiStream& stream, std::vector<std::uint8_t>& block) {
    const std::uint64_t start = stream.GetPos();
    std::uint64_t count = 0;
    while (stream.ReadByte() != 0xF7) {
        if (!stream.Ok()) return false;
        ++count;
    }
    stream.Seek(start);
    block.resize(count);
    if (count > 0) stream.Read(block.data(), count);
    stream.ReadByte();
    return true;
}

}  // namespace

std::uint32_t DataWord(const MidiEvent& event) {
    return std::uint32_t{event.data[0]} | (std::uint32_t{event.data[1]} << 8) |
           (std::uint32_t{event.data[2]} << 16) | (std::uint32_t{event.data[3]} << 24);
}

void EventList::AppendWithBlock(MidiEvent event, std::vector<std::uint8_t> block) {
    if (HasBlockReference(event)) {
        SetDataWord(event, 0);
        if (!block.empty()) {
            blocks_.push_back(std::move(block));
            SetDataWord(event, static_cast<std::uint32_t>(blocks_.size()));
        }
    }
    Append(event);
}

std::span<const std::uint8_t> EventList::Block(const MidiEvent& event) const {
    if (!HasBlockReference(event)) return {};
    const std::uint32_t reference = DataWord(event);
    if (reference == 0 || reference > blocks_.size()) return {};
    return blocks_[reference - 1];
}

void EventList::Clear() {
    SortedRecordArray::Clear();
    blocks_.clear();
}

double SmpteTicksPerSecond(const MidiHeader& header) {
    const double frames = header.framesPerSecond == 29 ? 30000.0 / 1001.0 : header.framesPerSecond;
    return frames * header.ticksPerFrame;
}

int MidiReadMessageId(MidiReadResult result) {
    switch (result) {
        case MidiReadResult::kOk:
            return 0;
        case MidiReadResult::kCouldNotOpen:
            return kCouldNotOpenFile;
        case MidiReadResult::kInvalidDivision:
            return kInvalidMidiDivision;
        case MidiReadResult::kNotMidi:
            return kNotAMidiFile;
    }
    return 0;
}

std::uint32_t ReadVarLen(MidiStream& stream) {
    std::uint8_t byte = stream.ReadByte();
    std::uint32_t value = byte & 0x7F;
    for (int count = 1; byte >= 0x80 && count < 4; ++count) {
        byte = stream.ReadByte();
        value = (value << 7) | (byte & 0x7F);
    }
    return value;
}

bool ReadHeader(MidiStream& stream, MidiHeader& header) {
    common::ChunkHeader chunk;
    std::memcpy(chunk.id, "MThd", 4);
    if (!common::FindChunk(stream, chunk)) return false;
    std::uint8_t bytes[6];
    if (!common::ReadChunkData(stream, chunk, bytes, sizeof bytes)) {
        stream.SetStatus(common::kStreamReadError);
        return false;
    }
    header.read = true;
    header.format = static_cast<std::uint16_t>((bytes[0] << 8) | bytes[1]);
    header.trackCount = static_cast<std::uint16_t>((bytes[2] << 8) | bytes[3]);
    header.division = static_cast<std::uint16_t>((bytes[4] << 8) | bytes[5]);
    header.smpte = (header.division & 0x8000) != 0;
    if (header.smpte) {
        // The top byte is the negated frame rate (-24, -25, -29, -30).
        header.framesPerSecond = static_cast<std::uint8_t>(256 - (header.division >> 8));
        header.ticksPerFrame = static_cast<std::uint8_t>(header.division & 0xFF);
    }
    return true;
}

bool ReadEvent(MidiStream& stream, MidiEvent& event, std::vector<std::uint8_t>& block) {
    block.clear();
    std::memset(&event, 0, sizeof event);
    const std::uint32_t delta = ReadVarLen(stream);
    if (delta > static_cast<std::uint32_t>(kLatestEventTime - stream.trackTime)) return false;
    stream.trackTime += static_cast<std::int32_t>(delta);
    event.time = stream.trackTime;

    std::uint8_t status = stream.ReadByte();
    if (status < 0x80) {
        stream.lookAhead = status;
        status = stream.runningStatus;
    } else if (status != kMetaStatus) {
        stream.runningStatus = status;
    }
    event.channel = status & 0x0F;
    event.status = status;

    bool ok = true;
    if (status >= 0x80 && status <= 0xBF) {
        event.data[0] = ReadDataByte(stream);
        event.data[1] = ReadDataByte(stream);
    } else if (status >= 0xC0 && status <= 0xDF) {
        event.data[0] = ReadDataByte(stream);
    } else if (status >= 0xE0 && status <= 0xEF) {
        const unsigned low = ReadDataByte(stream);
        SetDataWord(event, low + 128 * ReadDataByte(stream));
    } else if (status == kSysExStatus) {
        ok = ReadSysExEvent(stream, block);
    } else if (status == 0xF2) {
        event.data[0] = ReadDataByte(stream);
        event.data[1] = ReadDataByte(stream);
    } else if (status == 0xF3) {
        event.data[0] = ReadDataByte(stream);
    } else if (status >= 0xF4 && status <= 0xFE) {
        // No data bytes.
    } else if (status == kMetaStatus) {
        ok = ReadMetaEvent(stream, event, block);
    } else {
        ok = false;  // 0xF1, or a data byte before any status
    }
    return ok && stream.Ok();
}

bool ReadTrack(MidiStream& stream, EventList& track) {
    track.Clear();
    common::ChunkHeader chunk;
    if (!common::ReadChunkHeader(stream, chunk)) return false;
    bool ok = common::ChunkIdIs(chunk, "MTrk");
    stream.trackTime = 0;
    MidiEvent event;
    std::vector<std::uint8_t> block;
    // The chunk's length does not bound the events: they run to the
    // end-of-track event, and the next chunk starts right after it.
    while (ok) {
        ok = ReadEvent(stream, event, block);
        if (!ok) break;
        if (event.status == kMetaStatus && event.channel == kMetaEndOfTrack) {
            track.SetCapacity(track.Count());  // many small tracks stay small
            return true;
        }
        track.AppendWithBlock(event, std::move(block));
        block = {};
    }
    track.Clear();
    // Resume after the broken chunk when the failure came before its end.
    // Never step back: a damaged file must not be read over and over.
    const std::uint64_t chunkEnd = chunk.dataStart + chunk.size;
    if (stream.Ok() && stream.GetPos() < chunkEnd) {
        stream.lookAhead = -1;
        stream.Seek(chunkEnd);
    }
    return false;
}

void MergeTracks(std::vector<EventList>& tracks, EventList& song) {
    song.Clear();
    std::size_t total = 0;
    for (const EventList& track : tracks) total += track.Count();
    song.SetCapacity(total);

    // Cursor (time, track, index); the smallest time wins, then the earlier track.
    struct Cursor {
        std::int32_t time;
        std::size_t track;
        std::size_t index;
        bool operator>(const Cursor& other) const {
            return time != other.time ? time > other.time : track > other.track;
        }
    };
    std::priority_queue<Cursor, std::vector<Cursor>, std::greater<Cursor>> next;
    for (std::size_t t = 0; t < tracks.size(); ++t) {
        if (tracks[t].Count() > 0) next.push({tracks[t][0].time, t, 0});
    }
    while (!next.empty()) {
        const Cursor cursor = next.top();
        next.pop();
        EventList& track = tracks[cursor.track];
        const MidiEvent& event = track[cursor.index];
        std::vector<std::uint8_t> block;
        if (HasBlockReference(event)) {
            const std::uint32_t reference = DataWord(event);
            if (reference > 0 && reference <= track.blocks_.size()) {
                block = std::move(track.blocks_[reference - 1]);
            }
        }
        song.AppendWithBlock(event, std::move(block));
        if (cursor.index + 1 < track.Count()) {
            next.push({track[cursor.index + 1].time, cursor.track, cursor.index + 1});
        }
    }
    for (EventList& track : tracks) track.Clear();
}

void ScanUsage(const EventList& events, SongUsage& usage) {
    for (const MidiEvent& event : events) {
        const std::uint8_t kind = event.status & 0xF0;
        if (kind == 0x90) usage.usedKeys.set(event.data[0] & 0x7F);
        if (kind == 0xC0) usage.usedPrograms.set(event.data[0] & 0x7F);
        if (event.status >= 0x80 && event.status < 0xF0) usage.usedChannels.set(event.channel);
    }
}

std::string MetaText(const EventList& events, const MidiEvent& event) {
    if (event.status != kMetaStatus) return {};
    const std::span<const std::uint8_t> block = events.Block(event);
    // Texts are zero-terminated: a zero byte ends the text where it stands.
    const auto end =
        std::find(block.begin(), block.begin() + std::min<std::size_t>(block.size(), 255), 0);
    return std::string(block.begin(), end);
}

MidiReadResult ReadMidiFile(const std::string& name, MidiSong& song, common::Console& console) {
    song.header = MidiHeader{};
    song.events.Clear();
    song.usage = SongUsage{};
    MidiStream stream;
    if (!stream.Open(name)) return MidiReadResult::kCouldNotOpen;
    // A song named by a statement is read while the line counter stands on the line.
    console.EndLine();
    console.WriteLine("Reading midi file " + name);

    // Anything else (an empty file, a sound file, random bytes) would play
    // as an empty song.
    char id[4] = {};
    if (!stream.Read(id, sizeof id) || std::memcmp(id, "MThd", 4) != 0 || !stream.Seek(0))
        return MidiReadResult::kNotMidi;
    ReadHeader(stream, song.header);
    if (song.header.read) {
        const bool noTicks =
            song.header.smpte ? song.header.ticksPerFrame == 0 : song.header.division == 0;
        if (noTicks) return MidiReadResult::kInvalidDivision;
    }
    std::vector<EventList> tracks;
    for (unsigned k = 0; k < song.header.trackCount; ++k) {
        EventList track;
        // An unreadable track is left out; the song keeps the others.
        if (ReadTrack(stream, track)) tracks.push_back(std::move(track));
    }
    stream.Close();

    MergeTracks(tracks, song.events);
    song.usage.usedPrograms.set(0);
    ScanUsage(song.events, song.usage);
    return MidiReadResult::kOk;
}

}  // namespace vard
