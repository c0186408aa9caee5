// Standard MIDI File reading: the header, each track's events with running
// status, and the merge of all tracks into the song's list. Every size read
// from the file is bounded by the file itself, so every loop ends, and the
// song holds a few times the file's size at most: one 12-byte record per
// event (an event takes at least two bytes of the file), the texts once,
// and the tracks are merged where they stand.
#include "vard/midi/midi_file.h"

#include <algorithm>
#include <cstring>

#include "common/platform/console.h"
#include "vard/base/diagnostics.h"

namespace vard {
namespace {

constexpr std::uint32_t kMaxMetaLength = 32767;
// The room merging may borrow: enough for short songs to merge in one pass,
// small beside a long one.
constexpr std::size_t kMergeBufferEvents = 16384;
// Room made for a track before it is read: one event per this many bytes of
// its chunk (most events take three or more), more as needed. What is left
// over goes once the tracks are read.
constexpr std::uint64_t kBytesPerEventEstimate = 4;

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

std::uint32_t LoadLe32(const std::uint8_t* bytes) {
    return std::uint32_t{bytes[0]} | (std::uint32_t{bytes[1]} << 8) |
           (std::uint32_t{bytes[2]} << 16) | (std::uint32_t{bytes[3]} << 24);
}

bool EarlierThan(const MidiEvent& a, const MidiEvent& b) {
    return a.time < b.time;
}

// Merges the ordered ranges [first, middle) and [middle, last) in place; on
// equal times the first range's events stay first. A range that fits the
// buffer is merged through it; otherwise the ranges are cut at a time into
// four, the middle two swapped, and each half merged alike.
void MergeAdjacent(MidiEvent* first, MidiEvent* middle, MidiEvent* last,
                   std::span<MidiEvent> buffer) {
    for (;;) {
        const auto left = static_cast<std::size_t>(middle - first);
        const auto right = static_cast<std::size_t>(last - middle);
        if (left == 0 || right == 0 || !EarlierThan(*middle, *(middle - 1))) return;
        if (left <= right && left <= buffer.size()) {
            MidiEvent* const held = std::copy(first, middle, buffer.data());
            MidiEvent* a = buffer.data();
            MidiEvent* b = middle;
            MidiEvent* out = first;
            while (a != held && b != last) *out++ = EarlierThan(*b, *a) ? *b++ : *a++;
            std::copy(a, held, out);
            return;
        }
        if (right <= buffer.size()) {
            MidiEvent* b = std::copy(middle, last, buffer.data());
            MidiEvent* a = middle;
            MidiEvent* out = last;
            while (a != first && b != buffer.data())
                *--out = EarlierThan(*(b - 1), *(a - 1)) ? *--a : *--b;
            std::copy_backward(buffer.data(), b, out);
            return;
        }
        MidiEvent* cutLeft;
        MidiEvent* cutRight;
        if (left > right) {
            cutLeft = first + left / 2;
            cutRight = std::lower_bound(middle, last, *cutLeft, EarlierThan);
        } else {
            cutRight = middle + right / 2;
            cutLeft = std::upper_bound(first, middle, *cutRight, EarlierThan);
        }
        MidiEvent* const newMiddle = std::rotate(cutLeft, middle, cutRight);
        MergeAdjacent(first, cutLeft, newMiddle, buffer);
        first = newMiddle;
        middle = cutRight;
    }
}

}  // namespace

std::uint32_t DataWord(const MidiEvent& event) {
    return std::uint32_t{event.data[0]} | (std::uint32_t{event.data[1]} << 8) |
           (std::uint32_t{event.data[2]} << 16) | (std::uint32_t{event.data[3]} << 24);
}

// A block is stored as its length (four bytes, little-endian) and its bytes;
// an event refers to it by its position in the store plus one, 0 meaning none.
void EventList::AppendWithBlock(MidiEvent event, std::span<const std::uint8_t> block) {
    if (HasBlockReference(event)) {
        SetDataWord(event, 0);
        const std::uint64_t position = store_.size();
        if (!block.empty() && position + 4 + block.size() < 0xFFFFFFFFu) {
            const auto length = static_cast<std::uint32_t>(block.size());
            for (int i = 0; i < 4; ++i)
                store_.push_back(static_cast<std::uint8_t>(length >> (8 * i)));
            store_.insert(store_.end(), block.begin(), block.end());
            SetDataWord(event, static_cast<std::uint32_t>(position + 1));
        }
    }
    // Past the estimate, room grows by an eighth: few moves of a long list,
    // little room left unused.
    if (Count() == Capacity()) SetCapacity(Capacity() + std::max(kGrowthStep, Capacity() / 8));
    Append(event);
}

std::span<const std::uint8_t> EventList::Block(const MidiEvent& event) const {
    if (!HasBlockReference(event)) return {};
    const std::uint32_t reference = DataWord(event);
    if (reference == 0 || store_.size() < 4 || reference - 1 > store_.size() - 4) return {};
    const std::size_t start = reference - 1 + 4;
    const std::uint32_t length = LoadLe32(store_.data() + start - 4);
    if (length > store_.size() - start) return {};
    return std::span<const std::uint8_t>(store_.data() + start, length);
}

void EventList::Clear() {
    SortedRecordArray::Clear();
    store_.clear();
    store_.shrink_to_fit();
}

void EventList::Truncate(std::size_t count, std::size_t storeBytes) {
    SortedRecordArray::Truncate(count);
    if (storeBytes < store_.size()) store_.resize(storeBytes);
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

bool ReadTrack(MidiStream& stream, EventList& events) {
    const std::size_t startCount = events.Count();
    const std::size_t startStore = events.StoreBytes();
    common::ChunkHeader chunk;
    if (!common::ReadChunkHeader(stream, chunk)) return false;
    bool ok = common::ChunkIdIs(chunk, "MTrk");
    stream.trackTime = 0;
    if (ok) {
        const std::uint64_t left = stream.GetSize() - std::min(stream.GetSize(), stream.GetPos());
        const std::uint64_t bytes = std::min<std::uint64_t>(chunk.size, left);
        const std::size_t estimate =
            startCount + static_cast<std::size_t>(bytes / kBytesPerEventEstimate);
        if (events.Capacity() < estimate) events.SetCapacity(estimate);
    }
    MidiEvent event;
    std::vector<std::uint8_t> block;  // reused from event to event
    // The chunk's length does not bound the events: they run to the
    // end-of-track event, and the next chunk starts right after it.
    while (ok) {
        ok = ReadEvent(stream, event, block);
        if (!ok) break;
        if (event.status == kMetaStatus && event.channel == kMetaEndOfTrack) return true;
        events.AppendWithBlock(event, block);
    }
    events.Truncate(startCount, startStore);
    // Resume after the broken chunk when the failure came before its end.
    // Never step back: a damaged file must not be read over and over.
    const std::uint64_t chunkEnd = chunk.dataStart + chunk.size;
    if (stream.Ok() && stream.GetPos() < chunkEnd) {
        stream.lookAhead = -1;
        stream.Seek(chunkEnd);
    }
    return false;
}

void MergeRuns(EventList& events, const std::vector<std::size_t>& runStarts) {
    const std::size_t count = events.Count();
    std::vector<std::size_t> starts;
    for (const std::size_t start : runStarts)
        if (start < count && (starts.empty() || start > starts.back())) starts.push_back(start);
    if (starts.size() < 2) return;
    std::vector<MidiEvent> buffer(std::min(count / 2 + 1, kMergeBufferEvents));
    MidiEvent* const base = events.begin();
    // Neighbours are merged pairwise, round after round, so that every event
    // moves about log2(runs) times and earlier runs stay in front.
    while (starts.size() > 1) {
        std::vector<std::size_t> merged;
        for (std::size_t i = 0; i < starts.size(); i += 2) {
            merged.push_back(starts[i]);
            if (i + 1 == starts.size()) break;
            const std::size_t end = i + 2 < starts.size() ? starts[i + 2] : count;
            MergeAdjacent(base + starts[i], base + starts[i + 1], base + end, buffer);
        }
        starts = std::move(merged);
    }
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
    // The tracks are read one after the other into the song's list and then
    // merged where they stand.
    std::vector<std::size_t> runStarts;
    for (unsigned k = 0; k < song.header.trackCount; ++k) {
        const std::size_t start = song.events.Count();
        // An unreadable track is left out; the song keeps the others.
        if (ReadTrack(stream, song.events)) runStarts.push_back(start);
    }
    stream.Close();
    song.events.SetCapacity(song.events.Count());  // the room the estimates left over

    MergeRuns(song.events, runStarts);
    song.usage.usedPrograms.set(0);
    ScanUsage(song.events, song.usage);
    return MidiReadResult::kOk;
}

}  // namespace vard
