// Helpers for tests of the MIDI player: a song built event by event in
// memory, voices made of nodes that show what the player delivered, and an
// engine that runs the player behind probes on a chosen backend.
#pragma once

#include <cmath>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "tests/support/engine_harness.h"
#include "vard/engine/reference_nodes.h"
#include "vard/midi/midi_file.h"
#include "vard/midi/midi_player.h"
#include "vard/midi/voice_blocks.h"

namespace vard::test {

class SongBuilder {
  public:
    explicit SongBuilder(std::uint16_t division) : song_(std::make_unique<MidiSong>()) {
        song_->header.read = true;
        song_->header.format = 0;
        song_->header.trackCount = 1;
        song_->header.division = division;
    }
    SongBuilder& Message(std::int32_t tick, std::uint8_t status, std::uint8_t a,
                         std::uint8_t b = 0) {
        MidiEvent e{};
        e.time = tick;
        e.status = status;
        e.channel = status & 0x0F;
        e.data[0] = a;
        e.data[1] = b;
        song_->events.Append(e);
        return *this;
    }
    SongBuilder& NoteOn(std::int32_t tick, int channel, int key, int velocity) {
        return Message(tick, static_cast<std::uint8_t>(0x90 | channel),
                       static_cast<std::uint8_t>(key), static_cast<std::uint8_t>(velocity));
    }
    SongBuilder& NoteOff(std::int32_t tick, int channel, int key, int velocity = 64) {
        return Message(tick, static_cast<std::uint8_t>(0x80 | channel),
                       static_cast<std::uint8_t>(key), static_cast<std::uint8_t>(velocity));
    }
    SongBuilder& Control(std::int32_t tick, int channel, int controller, int value) {
        return Message(tick, static_cast<std::uint8_t>(0xB0 | channel),
                       static_cast<std::uint8_t>(controller), static_cast<std::uint8_t>(value));
    }
    SongBuilder& Bend(std::int32_t tick, int channel, int value) {
        return Message(tick, static_cast<std::uint8_t>(0xE0 | channel),
                       static_cast<std::uint8_t>(value & 0xFF),
                       static_cast<std::uint8_t>(value >> 8));
    }
    SongBuilder& Tempo(std::int32_t tick, std::uint32_t microsPerQuarter) {
        MidiEvent e{};
        e.time = tick;
        e.status = kMetaStatus;
        e.channel = kMetaTempo;
        for (int k = 0; k < 4; ++k)
            e.data[k] = static_cast<std::uint8_t>(microsPerQuarter >> (8 * k));
        song_->events.Append(e);
        return *this;
    }
    SongBuilder& Text(std::int32_t tick, std::uint8_t type, const std::string& text) {
        MidiEvent e{};
        e.time = tick;
        e.status = kMetaStatus;
        e.channel = type;
        song_->events.AppendWithBlock(e, std::vector<std::uint8_t>(text.begin(), text.end()));
        return *this;
    }
    // Time-code timing: ticksPerFrame ticks in each of framesPerSecond frames.
    SongBuilder& TimeCode(std::uint8_t framesPerSecond, std::uint8_t ticksPerFrame) {
        song_->header.smpte = true;
        song_->header.framesPerSecond = framesPerSecond;
        song_->header.ticksPerFrame = ticksPerFrame;
        return *this;
    }
    MidiSong& song() { return *song_; }
    std::unique_ptr<MidiSong> Take() { return std::move(song_); }

  private:
    std::unique_ptr<MidiSong> song_;
};

template <std::size_t N>
std::array<std::uint8_t, N> SetOf(std::initializer_list<int> elements) {
    std::array<std::uint8_t, N> set{};
    for (int e : elements) set[e / 8] = static_cast<std::uint8_t>(set[e / 8] | (1 << (e % 8)));
    return set;
}

// Takes note frequencies like a rate node; its value is the frequency in
// hundredths of a hertz.
class FrequencyNode : public ConstNode {
  public:
    explicit FrequencyNode(CodeBuffer& owner) : ConstNode(owner, 0) {}
    void ResetForBlock() override {
        ResetCounts();
        isConst_ = true;
    }
    bool SetParamAt(float frequency, std::int32_t time) override {
        SetValueAt(static_cast<std::int32_t>(std::lround(frequency * 100.0)), time);
        return true;
    }
};

// Takes gates like a sample; its value is 1 after an opening gate and -1
// after a closing one (0 before any).
class GateNode : public ConstNode {
  public:
    explicit GateNode(CodeBuffer& owner) : ConstNode(owner, 0) {}
    void ResetForBlock() override {
        ResetCounts();
        isConst_ = true;
    }
    bool GateAt(bool on, std::int32_t time) override {
        SetValueAt(on ? 1 : -1, time);
        return true;
    }
};

// One engine with voices whose components are watched by probes; the player
// is added last by Start.
class PlayerRig {
  public:
    explicit PlayerRig(BackendKind kind) : engine_(kind, 1 << 16) {}

    CodeBuffer& code() { return engine_.code; }

    // A voice answering the channels and programs given (every note unless
    // notes is given).
    MidiVoiceBlock& AddVoice(std::initializer_list<int> channels,
                             std::initializer_list<int> programs,
                             std::initializer_list<int> notes = {}) {
        MidiVoiceBlock block;
        block.channels = SetOf<2>(channels);
        block.programs = SetOf<16>(programs);
        if (notes.size() > 0) block.notes = std::make_unique<NoteSet>(SetOf<16>(notes));
        voices_.push_back(std::move(block));
        return voices_.back();
    }
    // A component of the last voice added, watched by a probe; returns the
    // probe.
    template <typename Node = MidiNode, typename... Args>
    ProbeNode* Watch(std::uint16_t status, Args&&... args) {
        SignalNode* node = engine_.code.template Make<Node>(std::forward<Args>(args)...);
        voices_.back().components.push_back(MidiComponent{node, status});
        lastWatched_ = node;
        return engine_.code.Make<ProbeNode>(node);
    }
    // The node watched last follows one more status word too, as a nested
    // midi(a, midi(b)) registers one node twice.
    void AlsoFollow(std::uint16_t status) {
        voices_.back().components.push_back(MidiComponent{lastWatched_, status});
    }
    MidiPlayer& Start(std::unique_ptr<MidiSong> song, std::uint8_t displayMode = 1,
                      common::Console* console = nullptr) {
        player_ =
            engine_.code.Make<MidiPlayer>(std::move(voices_), std::move(song), displayMode,
                                          console != nullptr ? *console : common::TheConsole());
        return *player_;
    }
    bool Prepare(std::int32_t blockLength, double sampleRate) {
        blockLength_ = blockLength;
        return engine_.code.Prepare(blockLength, sampleRate, 1) == 0;
    }
    bool RunBlocks(int blocks) {
        for (int b = 0; b < blocks; ++b) {
            if (engine_.code.BeginBlock(blockLength_) != 0) return false;
            if (!engine_.code.Run(blockLength_)) return false;
        }
        return true;
    }
    MidiPlayer& player() { return *player_; }

  private:
    Engine engine_;
    VoiceBlocks voices_;
    MidiPlayer* player_ = nullptr;
    SignalNode* lastWatched_ = nullptr;
    std::int32_t blockLength_ = 0;
};

// The first sample from which the probe shows value, or -1.
inline int FirstSampleWith(const ProbeNode& probe, std::int32_t value, std::size_t from = 0) {
    for (std::size_t s = from; s < probe.samples.size(); ++s)
        if (probe.samples[s] == value) return static_cast<int>(s);
    return -1;
}

// The samples at which the probe's value changes, with the new values.
struct Change {
    int sample;
    std::int32_t value;
    bool operator==(const Change&) const = default;
};
inline void PrintTo(const Change& c, std::ostream* out) {
    *out << "{" << c.sample << ", " << c.value << "}";
}
inline std::vector<Change> Changes(const ProbeNode& probe) {
    std::vector<Change> changes;
    std::int32_t last = 0;
    for (std::size_t s = 0; s < probe.samples.size(); ++s) {
        if (probe.samples[s] != last) changes.push_back({static_cast<int>(s), probe.samples[s]});
        last = probe.samples[s];
    }
    return changes;
}

}  // namespace vard::test
