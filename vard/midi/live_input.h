// Live MIDI input: messages as they arrive from a keyboard (or a simulation of
// one), each stamped with its arrival time on the input's own clock. The
// thread that receives them only pushes into a fixed ring; the MIDI player
// takes them out once per block, on the run loop's thread.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "vard/midi/midi_file.h"

namespace vard {

struct LiveMidiMessage {
    double seconds = 0.0;  // arrival, on the input's clock
    std::uint8_t bytes[3] = {};
    std::uint8_t size = 0;
};

// Single producer, single consumer, no allocation and no lock: the producer
// is a MIDI library's callback thread. A full ring drops the newest message.
class LiveMidiQueue {
  public:
    static constexpr std::uint32_t kCapacity = 1024;

    bool Push(const LiveMidiMessage& message);
    bool Peek(LiveMidiMessage& message) const;
    void Pop();
    std::uint32_t Dropped() const { return dropped_.load(std::memory_order_relaxed); }

  private:
    std::array<LiveMidiMessage, kCapacity> ring_{};
    std::atomic<std::uint32_t> head_{0};  // consumer
    std::atomic<std::uint32_t> tail_{0};  // producer
    std::atomic<std::uint32_t> dropped_{0};
};

// Where live messages come from.
class LiveMidiInput {
  public:
    virtual ~LiveMidiInput() = default;
    // Called once before the run, with the program's sample rate.
    virtual void Begin(double /*sampleRate*/) {}
    // Seconds now, on the clock arrival times are given on.
    virtual double Now() = 0;
    // The oldest message that has arrived, left in place; false when none.
    virtual bool Peek(LiveMidiMessage& message) = 0;
    virtual void Pop() = 0;
};

// The channel message of raw bytes as the player takes it; false for
// anything else (system messages, incomplete messages).
bool ToMidiEvent(const LiveMidiMessage& message, MidiEvent& event);

// A MIDI file's channel messages delivered as if played live: each arrives
// when the clock reaches its time in the song, timed the way the player
// times the song (so the arrival in samples is exactly where -m puts it).
class SimulatedMidiInput : public LiveMidiInput {
  public:
    // clock: seconds on the simulated sound card's virtual clock.
    SimulatedMidiInput(std::unique_ptr<MidiSong> song, std::function<double()> clock);
    ~SimulatedMidiInput() override;

    void Begin(double sampleRate) override;
    double Now() override { return clock_(); }
    bool Peek(LiveMidiMessage& message) override;
    void Pop() override { ++next_; }

  private:
    std::unique_ptr<MidiSong> song_;
    std::function<double()> clock_;
    std::vector<LiveMidiMessage> messages_;
    std::size_t next_ = 0;
};

}  // namespace vard
