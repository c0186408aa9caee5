// The ring between a MIDI callback and the player, the conversion of raw
// channel messages, and the simulated keyboard that plays a MIDI file.
#include "vard/midi/live_input.h"

#include <cmath>
#include <cstring>
#include <utility>

namespace vard {

bool LiveMidiQueue::Push(const LiveMidiMessage& message) {
    const std::uint32_t tail = tail_.load(std::memory_order_relaxed);
    if (tail - head_.load(std::memory_order_acquire) >= kCapacity) {
        dropped_.fetch_add(1, std::memory_order_relaxed);
        return false;
    }
    ring_[tail % kCapacity] = message;
    tail_.store(tail + 1, std::memory_order_release);
    return true;
}

bool LiveMidiQueue::Peek(LiveMidiMessage& message) const {
    const std::uint32_t head = head_.load(std::memory_order_relaxed);
    if (head == tail_.load(std::memory_order_acquire)) return false;
    message = ring_[head % kCapacity];
    return true;
}

void LiveMidiQueue::Pop() {
    const std::uint32_t head = head_.load(std::memory_order_relaxed);
    if (head == tail_.load(std::memory_order_acquire)) return;
    head_.store(head + 1, std::memory_order_release);
}

bool ToMidiEvent(const LiveMidiMessage& message, MidiEvent& event) {
    std::memset(&event, 0, sizeof event);
    if (message.size < 1) return false;
    const std::uint8_t status = message.bytes[0];
    if (status < 0x80 || status >= 0xF0) return false;
    const std::uint8_t kind = status & 0xF0;
    const std::uint8_t needed = kind == 0xC0 || kind == 0xD0 ? 2 : 3;
    if (message.size < needed) return false;
    event.status = status;
    event.channel = status & 0x0F;
    if (kind == 0xE0) {
        const unsigned value = (message.bytes[1] & 0x7Fu) | (message.bytes[2] & 0x7Fu) << 7;
        event.data[0] = static_cast<std::uint8_t>(value & 0xFF);
        event.data[1] = static_cast<std::uint8_t>(value >> 8);
    } else {
        event.data[0] = message.bytes[1] & 0x7F;
        if (needed == 3) event.data[1] = message.bytes[2] & 0x7F;
    }
    return true;
}

SimulatedMidiInput::SimulatedMidiInput(std::unique_ptr<MidiSong> song,
                                       std::function<double()> clock)
    : song_(std::move(song)), clock_(std::move(clock)) {}

SimulatedMidiInput::~SimulatedMidiInput() = default;

// Rebuilds the whole message list on each call; with no song, or a sample rate that is zero,
// negative or NaN, the list stays empty and Peek reports nothing.
void SimulatedMidiInput::Begin(double sampleRate) {
    messages_.clear();
    next_ = 0;
    if (!song_ || !(sampleRate > 0)) return;
    const MidiHeader& header = song_->header;
    // The player's arithmetic: each event at the nearest sample to its exact
    // time, a tempo counting from the tick of the event that sets it.
    long double samplesPerTick = 0.0L;
    if (header.smpte) {
        const double ticksPerSecond = SmpteTicksPerSecond(header);
        if (!(ticksPerSecond > 0.0)) return;
        samplesPerTick =
            static_cast<long double>(sampleRate) / static_cast<long double>(ticksPerSecond);
    } else {
        if (header.division == 0) return;
        // Until a tempo event arrives, a quarter note counts as one second; for example, 44100 Hz
        // and 480 ticks per quarter give 91.875 samples per tick.
        samplesPerTick = static_cast<long double>(sampleRate) * 1.0 / header.division;
    }
    long double tempoSample = 0.0L;
    std::int32_t tempoTick = 0;
    std::int32_t lastTick = 0;
    for (const MidiEvent& event : song_->events) {
        // lastTick never moves back, so an event stamped earlier than the one before it takes the
        // later time.
        if (event.time > lastTick) lastTick = event.time;
        const long double exact =
            tempoSample + static_cast<long double>(lastTick - tempoTick) * samplesPerTick;
        const long double sample = std::nearbyint(exact);
        if (event.status == kMetaStatus) {
            // SMPTE timing has a fixed tick length, so tempo events change nothing there.
            if (event.channel == kMetaTempo && !header.smpte) {
                // The samples up to this tick are banked first, so later ticks count from the new
                // tempo. For example, 500000 µs per quarter at 44100 Hz and 480 ticks gives 44100
                // × 0.5 / 480 = 45.9375 samples per tick.
                tempoSample += static_cast<long double>(lastTick - tempoTick) * samplesPerTick;
                tempoTick = lastTick;
                samplesPerTick = static_cast<long double>(sampleRate) *
                                 (TempoValue(event) / 1000000.0) / header.division;
            }
            continue;
        }
        // System messages are not delivered, and neither are meta events, which are handled above.
        if (event.status < 0x80 || event.status >= 0xF0) continue;
        LiveMidiMessage message;
        // Seconds come from the rounded sample, so seconds × sampleRate lands back on that whole
        // sample.
        message.seconds = static_cast<double>(sample) / sampleRate;
        message.bytes[0] = event.status;
        const std::uint8_t kind = event.status & 0xF0;
        if (kind == 0xE0) {
            // Splits the 14-bit bend into two 7-bit bytes, the reverse of ToMidiEvent. For
            // example, 8192 gives bytes 0x00 and 0x40.
            const std::uint16_t value = BendValue(event) & 0x3FFF;
            message.bytes[1] = static_cast<std::uint8_t>(value & 0x7F);
            message.bytes[2] = static_cast<std::uint8_t>(value >> 7);
            message.size = 3;
        } else {
            message.bytes[1] = event.data[0] & 0x7F;
            message.bytes[2] = event.data[1] & 0x7F;
            message.size = kind == 0xC0 || kind == 0xD0 ? 2 : 3;
        }
        messages_.push_back(message);
    }
}

bool SimulatedMidiInput::Peek(LiveMidiMessage& message) {
    if (next_ >= messages_.size()) return false;
    // Not yet played on the keyboard.
    if (messages_[next_].seconds > clock_()) return false;
    message = messages_[next_];
    return true;
}

}  // namespace vard
