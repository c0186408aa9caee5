// The base of the constant-like nodes whose value follows a frequency: the
// phase increment of an oscillator and the playback rate of a sample. They
// start every block constant, and a note event can retune them at any sample.
#pragma once

#include <cstdint>

#include "vard/engine/signal_node.h"

namespace vard {

class FrequencyNode : public ConstNode {
  public:
    void InitState() override {
        SetParamAt(frequency_, 0);
        ConstNode::InitState();
    }
    // Constant again after a block in which an event changed the value.
    void ResetForBlock() override {
        ResetCounts();
        isConst_ = true;
    }
    bool SetParamAt(float frequency, std::int32_t time) override {
        frequency_ = frequency;
        SetValueAt(ValueFor(frequency), time);
        return true;
    }

    float frequency() const { return frequency_; }
    bool IsFoldableConst() const override { return false; }

  protected:
    FrequencyNode(CodeBuffer& owner, float frequency)
        : ConstNode(owner, 0), frequency_(frequency) {}

    // The node's value for a frequency at the owner's sample rate.
    virtual std::int32_t ValueFor(float frequency) const = 0;

  private:
    float frequency_;
};

}  // namespace vard
