// The nodes that look back in time: the moving average over a fixed window,
// the delay line (read a fixed number of samples back, or at a position a
// signal gives), and the taps that read a delay line at a fixed time. Their
// history lives in pool blocks, their running positions in data words.
#pragma once

#include <cstdint>

#include "vard/engine/backend/emitter.h"
#include "vard/engine/signal_node.h"

namespace vard {

// The mean of the last n inputs (n = 1 .. 65535), rounded towards minus
// infinity; windows that are not powers of two scale by (65536 div n)/65536.
class AverageNode : public SignalNode {
  public:
    AverageNode(CodeBuffer& owner, SignalNode* input, std::uint16_t windowLength);

    void AllocState() override;
    void AllocBuffers() override;
    void InitState() override;
    void FreeBuffers() override;
    void Link() override;
    void EmitValue() override;

    std::uint16_t windowLength() const { return windowLength_; }

  private:
    SignalNode* input_;
    std::uint16_t windowLength_;
    std::uint16_t ringHandle_ = 0;
    std::uint16_t positionSlot_ = 0;
    std::uint16_t sumSlot_ = 0;
};

// The input of N = maxTime × rate samples ago, or of N − k samples ago with
// an offset input k (a raw sample count). The line holds N + block length
// entries: the last N inputs of earlier blocks, then this block's inputs,
// silent until the delay writes them; it is shifted once after every block (a
// block that did not use the delay feeds it silence). Offsets are kept within
// 0 .. N.
class DelayNode : public SignalNode {
  public:
    DelayNode(CodeBuffer& owner, SignalNode* input, float maxTime, SignalNode* offsetInput);

    void AllocBuffers() override;
    void InitState() override;
    void FreeBuffers() override;
    void Link() override;
    void BeforeRun() override;
    void AfterRun() override;
    void EmitValue() override;

    float maxTime() const { return maxTime_; }
    std::int32_t delaySamples() const { return delaySamples_; }
    // Pool offset of entry 0 of the line.
    std::uint32_t lineBase() const;
    bool hasLine() const { return lineHandle_ != 0; }

  private:
    SignalNode* input_;
    float maxTime_;
    SignalNode* offsetInput_;
    std::int32_t delaySamples_ = 0;
    std::uint16_t lineHandle_ = 0;
};

// delay[t]: the delay's input of N − round(t × rate) samples ago, read
// straight from the line, so its value never needs a store.
class DelayTapNode : public SignalNode {
  public:
    DelayTapNode(CodeBuffer& owner, DelayNode* delay, float tapTime);

    void Link() override;
    void EmitValue() override;
    void EmitStoreOnce() override {}
    void EmitLoadStored() override;
    void EmitAddTo(bool negate) override;

  private:
    MemRef Entry() const;

    DelayNode* delay_;
    float tapTime_;
};

}  // namespace vard
