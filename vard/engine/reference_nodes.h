// Nodes that stand for a value defined elsewhere or fixed per block: the
// forward reference (the language's one-sample feedback), sec (a raw sample
// count fixed when the run is prepared) and the MIDI-controlled value.
#pragma once

#include <cstdint>

#include "vard/engine/signal_node.h"

namespace vard {

// A name used before its definition. It shares its target's output word, so
// inside a cycle the first request in a sample reads the previous sample's
// value (0 before the first sample).
class ForwardNode : public SignalNode {
  public:
    explicit ForwardNode(CodeBuffer& owner);

    void SetTarget(SignalNode* target) { target_ = target; }
    SignalNode* target() const { return target_; }

    void InitState() override;  // -128 without a target
    void Link() override;
    void EmitUpdate() override {}
    void EmitValue() override;

  private:
    SignalNode* target_ = nullptr;
};

// seconds × sample rate, rounded to nearest: a raw sample count.
class SecNode : public ConstNode {
  public:
    SecNode(CodeBuffer& owner, float seconds);

    void AllocState() override;
    // Its value is known only once the sample rate is.
    bool IsFoldableConst() const override { return false; }

  private:
    float seconds_;
};

// A value that MIDI events change through SetValueAt; constant again at the
// start of every block.
class MidiNode : public ConstNode {
  public:
    MidiNode(CodeBuffer& owner, std::int32_t value) : ConstNode(owner, value) {}

    void ResetForBlock() override;
    bool IsFoldableConst() const override { return false; }
};

}  // namespace vard
