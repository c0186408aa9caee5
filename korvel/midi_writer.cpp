// Standard MIDI File output for the converter.
#include "korvel/midi_writer.h"

#include <cstdio>

#include "common/platform/files.h"

namespace korvel {

namespace {
// 2^28 - 1, the largest value that four 7-bit groups hold.
constexpr uint32_t kLargestVarLen = 268435455;
constexpr std::size_t kLongestText = 32767;
}  // namespace

// Most significant byte first: WriteBigEndian(6, 4) gives 00 00 00 06.
void MidiWriter::WriteBigEndian(uint32_t value, int byteCount) {
    for (int i = byteCount - 1; i >= 0; --i)
        bytes_.push_back(static_cast<uint8_t>(value >> (8 * i)));
}

bool MidiWriter::WriteVarLen(uint32_t value) {
    if (value > kLargestVarLen) {
        failed_ = true;
        return false;
    }
    // Counts the 7-bit groups needed: 200 needs 2, written as 0x81 then 0x48, with the
    // continuation bit set on every byte but the last.
    int groups = 1;
    while (groups < 4 && (value >> (7 * groups)) != 0) ++groups;
    for (int g = groups - 1; g >= 0; --g) {
        uint8_t byte = static_cast<uint8_t>((value >> (7 * g)) & 127);
        if (g > 0) byte |= 128;
        bytes_.push_back(byte);
    }
    return true;
}

bool MidiWriter::WriteEvent(const TrackEvent& e) {
    // Events are in time order; an earlier one would need a negative delta.
    if (e.time < lastTime_ || !WriteVarLen(e.time - lastTime_)) {
        failed_ = true;
        return false;
    }
    lastTime_ = e.time;
    uint8_t s = e.status;
    // Channel statuses take the event's channel as their low four bits, so 0x90 on channel 2
    // becomes 0x92.
    if (s >= 128 && s <= 240) s = static_cast<uint8_t>((s & 240) | (e.channelOrType & 15));
    // A meta status is always written and clears the running status, so the next channel message
    // writes its status byte again.
    if (s == kMetaStatus) {
        bytes_.push_back(s);
        runningStatus_ = 0;
    } else if (s != runningStatus_) {
        bytes_.push_back(s);
        runningStatus_ = s;
    }
    switch (s >> 4) {
        case 8:
        case 9:
        case 10:
        case 11:
            bytes_.push_back(e.payload[0]);
            bytes_.push_back(e.payload[1]);
            break;
        // Program change and channel pressure carry one data byte.
        case 12:
        case 13:
            bytes_.push_back(e.payload[0]);
            break;
        // Splits the 14-bit bend into its low 7 bits, then its high 7 bits: 8192 gives 0x00, 0x40.
        case 14: {
            const unsigned v = e.payload[0] | e.payload[1] << 8;
            bytes_.push_back(static_cast<uint8_t>(v & 127));
            bytes_.push_back(static_cast<uint8_t>((v >> 7) & 127));
            break;
        }
        case 15:
            if (s != kMetaStatus) break;
            bytes_.push_back(e.channelOrType);
            if (e.channelOrType == kMetaTempo) {
                // A tempo meta always has length 3.
                WriteVarLen(3);
                WriteBigEndian(e.Value() & 0xFFFFFF, 3);
            } else {
                const std::string* text = tracks_.Text(e);
                const std::size_t length = text ? text->size() : 0;
                if (length > kLongestText) {
                    failed_ = true;
                    return false;
                }
                // A missing text writes length 0 and no bytes.
                WriteVarLen(static_cast<uint32_t>(length));
                if (text) bytes_.insert(bytes_.end(), text->begin(), text->end());
            }
            break;
        default:
            break;
    }
    // Catches a WriteVarLen failure above, whose return value is not checked.
    return !failed_;
}

bool MidiWriter::WriteTrack(const MidiTrack& track) {
    // Four zero bytes hold the chunk length until the track is encoded and they are patched below.
    bytes_.insert(bytes_.end(), {'M', 'T', 'r', 'k', 0, 0, 0, 0});
    const std::size_t start = bytes_.size();
    // Delta times and running status both start over in each track.
    lastTime_ = 0;
    runningStatus_ = 0;
    for (const TrackEvent& e : track) {
        if (!WriteEvent(e)) return false;
    }
    // The end-of-track event comes at the last event's time, with delta 0; its zero payload refers
    // to no text, so it is written with length 0.
    TrackEvent end{};
    end.time = lastTime_;
    end.channelOrType = kMetaEndOfTrack;
    end.status = kMetaStatus;
    if (!WriteEvent(end)) return false;
    // Counts only the bytes after the 8-byte chunk header.
    const uint32_t length = static_cast<uint32_t>(bytes_.size() - start);
    for (int i = 0; i < 4; ++i)
        bytes_[start - 4 + i] = static_cast<uint8_t>(length >> (8 * (3 - i)));
    return !failed_;
}

bool MidiWriter::EncodeFile() {
    bytes_.clear();
    failed_ = false;
    for (char c : {'M', 'T', 'h', 'd'}) bytes_.push_back(static_cast<uint8_t>(c));
    // Header chunk: length 6, format 1, the track count and 48 ticks per quarter note.
    WriteBigEndian(6, 4);
    WriteBigEndian(1, 2);
    WriteBigEndian(static_cast<uint32_t>(tracks_.Count()), 2);
    WriteBigEndian(kTicksPerQuarter, 2);
    for (int t = 0; t < tracks_.Count(); ++t) {
        if (!WriteTrack(tracks_.Track(t))) return false;
    }
    return true;
}

MidiWriteResult WriteMidiFile(const std::string& path, const EventTracks& tracks) {
    MidiWriter writer(tracks);
    const bool encoded = writer.EncodeFile();
    const std::vector<uint8_t>& bytes = writer.Bytes();
    // The bytes are written even when encoding failed, so the file keeps the partial output; a
    // disk failure is reported ahead of an encoding failure.
    const common::WriteResult written = common::WriteWholeFile(
        path, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
    if (written == common::WriteResult::kFailed) return MidiWriteResult::kWriteFailed;
    if (written == common::WriteResult::kNotCreated || !encoded) return MidiWriteResult::kFailed;
    return MidiWriteResult::kOk;
}

}  // namespace korvel
