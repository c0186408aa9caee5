// Event constructors and time-ordered insertion for the converter's tracks.
#include "korvel/midi_track.h"

namespace korvel {

namespace {
constexpr std::size_t kTrackGrowth = 512;
}

void EventTracks::Reset(int count) {
    tracks_.clear();
    texts_.clear();
    for (int t = 0; t < count; ++t) tracks_.emplace_back(kTrackGrowth);
}

void EventTracks::Insert(int track, const TrackEvent& event) {
    if (track < 0 || track >= Count()) return;
    MidiTrack& list = tracks_[track];
    // First record later than the event; most events belong at the end.
    std::size_t lo = 0, hi = list.Count();
    // When the last event is not later, lo jumps to hi, the search is skipped and the event goes
    // to the end.
    if (hi > 0 && list[hi - 1].time <= event.time) {
        lo = hi;
    }
    while (lo < hi) {
        std::size_t mid = lo + (hi - lo) / 2;
        // Equal times move lo past them, so lo ends at the first later record: with times 0, 10,
        // 10, 20, an event at 10 lands at index 3.
        if (list[mid].time <= event.time) {
            lo = mid + 1;
        } else {
            hi = mid;
        }
    }
    list.InsertAt(lo, event);
}

// No order check here: the caller must keep time order, because the writer fails on an event
// earlier than the one before it.
void EventTracks::Append(int track, const TrackEvent& event) {
    if (track < 0 || track >= Count()) return;
    tracks_[track].Append(event);
}

TrackEvent EventTracks::ChannelEvent(uint32_t time, uint8_t channel, uint8_t status,
                                     uint16_t data) const {
    TrackEvent e{};
    e.time = time;
    // Only the low four bits are kept; the writer ORs them into the status byte.
    e.channelOrType = channel & 15;
    e.status = status;
    // Low byte first; for a bend the writer rebuilds the 14-bit value from both bytes.
    e.payload[0] = static_cast<uint8_t>(data & 0xFF);
    e.payload[1] = static_cast<uint8_t>(data >> 8);
    return e;
}

TrackEvent EventTracks::TempoEvent(uint32_t time, uint32_t value) const {
    TrackEvent e{};
    e.time = time;
    e.channelOrType = kMetaTempo;
    e.status = kMetaStatus;
    // Stored low byte first, so Value() reassembles it; the writer emits only the low 24 bits.
    for (int i = 0; i < 4; ++i) e.payload[i] = static_cast<uint8_t>(value >> (8 * i));
    return e;
}

TrackEvent EventTracks::MakeTextEvent(uint32_t time, uint8_t type, std::string_view text,
                                      std::size_t maxLength) {
    std::size_t n = 0;
    while (n < text.size() && n < maxLength && text[n] != 0) ++n;
    texts_.emplace_back(text.substr(0, n));
    TrackEvent e{};
    e.time = time;
    e.channelOrType = type;
    e.status = kMetaStatus;
    // The reference is the text's index plus 1, so the first text gets 1 and a zero payload means
    // no text.
    const uint32_t reference = static_cast<uint32_t>(texts_.size());
    for (int i = 0; i < 4; ++i) e.payload[i] = static_cast<uint8_t>(reference >> (8 * i));
    return e;
}

const std::string* EventTracks::Text(const TrackEvent& event) const {
    const uint32_t reference = event.Value();
    // A reference of 0, or one past the stored texts, gives nullptr, which the writer turns into a
    // zero-length text.
    if (reference == 0 || reference > texts_.size()) return nullptr;
    return &texts_[reference - 1];
}

}  // namespace korvel
