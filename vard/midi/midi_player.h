// The MIDI player: the last node of the graph, which turns the song into
// sample-accurate changes of the `midivoice` instances. Once per block it
// walks the events that fall into the block and hands each voice's nodes
// timed values, frequencies and gates, through the node operations, at the
// event's sample offset. It produces no value of its own.
#pragma once

#include <array>
#include <bitset>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "common/formats/midi_format.h"
#include "vard/engine/signal_node.h"
#include "vard/midi/midi_file.h"
#include "vard/midi/voice_blocks.h"

namespace common {
class Console;
}  // namespace common

namespace vard {

class LiveMidiInput;

// Status words a component can follow (controllers use number × 256 + 0xB0).
enum MidiStatusWord : std::uint16_t {
    kNoteOffVelocity = 0x81,
    kNoteOffGateOff = 0x82,
    kNoteOffGateOn = 0x83,
    kNoteOffZero = 0x84,  // our own: a value that follows the key, 0 on release
    kNoteOnPitch = 0x90,
    kNoteOnVelocity = 0x91,
    kNoteOnGateOn = 0x92,
    kNoteOnGateOff = 0x93,
    kNoteOnFull = 0x94,  // our own: 1.0 while the key is held, whatever the velocity
    kKeyPressure = common::kKeyPressure,
    kControlChange = common::kControlChange,
    kChannelPressure = common::kChannelPressure,
    kPitchBend = common::kPitchBend,
};

class MidiPlayer : public SignalNode {
  public:
    // song may be null (no MIDI file): then nothing is ever due.
    MidiPlayer(CodeBuffer& owner, VoiceBlocks voices, std::unique_ptr<MidiSong> song,
               std::uint8_t displayMode, common::Console& console);

    void InitState() override;
    void ResetForBlock() override;
    void SkipSamples(std::int32_t delta) override;
    void EmitValue() override;  // never used as a value; reads as 0

    // Seconds per quarter note; ignored by time-code songs.
    void SetTempo(double secondsPerQuarter);

    // Plays what arrives on input (not owned; it must outlive the player)
    // besides the song: each message lands one block after its arrival,
    // counted from where the block stands against the sound device.
    // deviceClock gives the playing device's time in seconds (NaN without
    // one; then the input's own clock stands in).
    void SetLiveInput(LiveMidiInput* input, std::function<double()> deviceClock = {}) {
        live_ = input;
        deviceClock_ = std::move(deviceClock);
    }

    // What a test may look at: the voices in their current order, by their
    // position in the list handed to the constructor.
    std::vector<std::size_t> VoiceOrder() const { return order_; }
    float samplesPerTick() const { return static_cast<float>(samplesPerTick_); }

  private:
    struct Voice {
        MidiVoiceBlock block;
        std::bitset<256> statusSet;
        std::uint8_t currentNote = 255;
        std::uint8_t currentChannel = 255;
    };

    static constexpr std::int64_t kNeverDue = std::int64_t{1} << 62;

    bool HasTiming() const;
    void ScheduleNext();
    void DispatchEvent(MidiEvent event);
    void NoteOn(const MidiEvent& event);
    void NoteOff(const MidiEvent& event);
    void SendToChannel(const MidiEvent& event);
    void SendEvent(Voice& voice, const MidiEvent& event);
    void Deliver(Voice& voice, std::uint16_t word, std::int32_t value);
    void PrintText(const MidiEvent& event);
    void MoveToFront(std::size_t position);
    void MoveToEnd(std::size_t position);
    void UpdateLiveAnchor();
    // The next live message due in this block and its offset; false when
    // none has arrived or the next lands in a later block.
    bool NextLive(std::int32_t length, MidiEvent& event, std::int32_t& offset);

    std::vector<Voice> voices_;
    std::vector<std::size_t> order_;  // indices into voices_, front first
    std::unique_ptr<MidiSong> song_;
    std::uint8_t displayMode_;
    common::Console& console_;

    // Every event is due at its exact time since the start of the song,
    // rounded to a sample: the exact time of the last tempo change plus the
    // ticks since then at the current tempo. Nothing is rounded before that,
    // so onsets do not drift however long the song. Sample counts can exceed
    // 32 bits for long gaps in hostile files, so they are kept in 64 bits.
    std::int64_t nextDue_ = kNeverDue;  // sample of the next event
    std::int64_t blockStart_ = 0;       // sample of the current block's start
    std::int32_t lastTick_ = 0;
    std::int32_t tempoTick_ = 0;
    long double tempoSample_ = 0.0L;  // exact sample time of tempoTick_
    long double samplesPerTick_ = 0.0L;
    std::int32_t eventOffset_ = 0;
    std::size_t nextIndex_ = 0;
    std::array<std::uint8_t, 16> programs_{};
    std::array<std::uint8_t, 16> volumes_{};
    std::array<std::uint16_t, 16> pitchBends_{};

    // How many samples the program runs ahead of the device: now, and the
    // largest lead seen over the last window of blocks. A block computed
    // earlier than the largest lead places its messages later by the
    // difference, so a message's place does not depend on when its block
    // was computed, and the largest lead follows a slow drift of the clocks.
    LiveMidiInput* live_ = nullptr;
    std::function<double()> deviceClock_;
    double inputNow_ = 0.0;
    std::int64_t leadNow_ = 0;
    std::int64_t liveLead_ = 0;
    std::int64_t leadCurrent_ = 0;
    std::int64_t leadPrevious_ = 0;
    std::int64_t liveBlocks_ = 0;
    std::int32_t lastLiveOffset_ = 0;
};

}  // namespace vard
