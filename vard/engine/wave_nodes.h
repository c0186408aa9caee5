// The oscillator of the language and its phase increment: WavegenNode turns a
// 32-bit phase accumulator (2^32 = one cycle) into a sawtooth, triangle,
// square or sine, bipolar or unipolar; DeltaNode is the constant-like
// increment for a frequency, which timed events can retune.
#pragma once

#include <cstdint>

#include "vard/engine/backend/emitter.h"
#include "vard/engine/frequency_node.h"
#include "vard/engine/signal_node.h"

namespace vard {

// Wave kinds: the form in bits 0-6, the unipolar variant in bit 7.
constexpr std::uint16_t kWaveSawtooth = 1;
constexpr std::uint16_t kWaveTriangle = 2;
constexpr std::uint16_t kWaveSquare = 3;
constexpr std::uint16_t kWaveSine = 4;
constexpr std::uint16_t kWaveUnipolar = 128;

// Whether a kind names one of the four forms, with or without bit 7.
bool IsWaveKind(std::int32_t kind);

class WavegenNode : public SignalNode {
  public:
    // increment: a phase increment per sample, or nullptr for a phase that
    // stands still.
    WavegenNode(CodeBuffer& owner, std::uint16_t kind, SignalNode* increment);

    void AllocState() override;
    void InitState() override;  // loads the sine table for kind 4 (-131 when it cannot)
    void Link() override;
    void EmitUpdate() override;
    void EmitValue() override;
    // A gate that opens restarts the phase at 0 from sample time on, so a
    // note starts its waveform at the note's own sample; closing does
    // nothing.
    bool GateAt(bool on, std::int32_t time) override;

    std::uint16_t kind() const { return kind_; }
    std::uint16_t sineTable() const { return sineTable_; }
    std::uint16_t phaseSlot() const { return phaseSlot_; }

  private:
    // Whether the value's code steps the phase as it reads it (a constant
    // increment and a form that reads the whole phase word), which leaves
    // nothing for the update.
    bool StepsWhileReading() const;
    // Code that leaves the phase in r, stepped behind it when it may be.
    void EmitPhaseLoad(Reg r);

    std::uint16_t kind_;
    SignalNode* increment_;
    std::uint16_t phaseSlot_ = 0;
    std::uint16_t sineTable_ = 0;
};

// frequency × 2^32 / sample rate, rounded; 0 at or above the sample rate.
class DeltaNode : public FrequencyNode {
  public:
    DeltaNode(CodeBuffer& owner, float frequency);

  protected:
    std::int32_t ValueFor(float frequency) const override;
};

}  // namespace vard
