// Usage-set conversion and song length.
#include "vard/midi/song_info.h"

namespace vard {
namespace {

// Sets bit k of the bitset as bit k mod 8 of byte k div 8, the layout SetContains reads. Bit 10,
// for example, becomes value 4 in byte 1. The static_assert makes the array hold exactly Bits
// bits, and fill clears bits from any earlier contents.
template <std::size_t N, std::size_t Bits>
void CopySet(const std::bitset<Bits>& from, std::array<std::uint8_t, N>& to) {
    static_assert(N * 8 == Bits);
    to.fill(0);
    for (std::size_t k = 0; k < Bits; ++k)
        if (from.test(k)) to[k / 8] = static_cast<std::uint8_t>(to[k / 8] | (1u << (k % 8)));
}

}  // namespace

MidiUsage VoiceUsage(const SongUsage& usage) {
    MidiUsage result;
    CopySet(usage.usedChannels, result.channels);
    CopySet(usage.usedPrograms, result.programs);
    CopySet(usage.usedKeys, result.keys);
    return result;
}

double SongSeconds(const MidiSong& song) {
    const MidiHeader& header = song.header;
    const EventList& events = song.events;
    // With no events, or in the checks below with no usable timing, the result is -1.0.
    if (events.Empty()) return -1.0;
    if (header.smpte) {
        const double ticksPerSecond = SmpteTicksPerSecond(header);
        if (ticksPerSecond <= 0.0) return -1.0;
        // SMPTE ticks are real time, so tempo events do not matter; the last record's time divided
        // by the tick rate is the length.
        return events.RecordAddress(events.Count() - 1)->time / ticksPerSecond;
    }
    if (header.division == 0) return -1.0;
    double seconds = 0.0;
    double secondsPerTick = 1.0 / header.division;  // one quarter note per second at first
    std::int32_t lastTick = 0;
    for (const MidiEvent& event : events) {
        // Only forward steps add time. An event earlier than lastTick adds nothing and leaves
        // lastTick where it is.
        if (event.time > lastTick) {
            seconds += (static_cast<double>(event.time) - lastTick) * secondsPerTick;
            lastTick = event.time;
        }
        // The new rate applies only to ticks after this event, because the gap up to it was
        // already added at the old rate. For example, tempo 500000 with division 96 gives 0.5 / 96
        // seconds a tick.
        if (event.status == kMetaStatus && event.channel == kMetaTempo)
            secondsPerTick = TempoValue(event) / 1000000.0 / header.division;
    }
    return seconds;
}

}  // namespace vard
