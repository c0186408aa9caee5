// The base of every value of the language. A node never computes anything on
// the host: once per block it is asked, through the operations below in their
// fixed order, to reserve state, fold constants and append its per-sample code
// to the program the code buffer is writing. Also the constant node.
#pragma once

#include <cstdint>

namespace vard {

class CodeBuffer;
class Emitter;

class SignalNode {
  public:
    virtual ~SignalNode() = default;  // releases what the node itself owns
    SignalNode(const SignalNode&) = delete;
    SignalNode& operator=(const SignalNode&) = delete;

    // The operations in the order the code buffer relies on.
    virtual void AllocState();  // a 4-byte output slot
    virtual void AllocBuffers() {}
    virtual void InitState() {}
    virtual void FreeBuffers() {}
    // (ResetForBlock comes here; see below.)
    virtual void Link() {}
    virtual void EmitUpdate() {}
    // Steps around each run. The base versions do nothing and mark the node
    // so that the code buffer stops calling them.
    virtual void BeforeRun();
    virtual void AfterRun();
    // Code that leaves the node's value for the current sample in A. Every
    // concrete node provides it.
    virtual void EmitValue() = 0;
    virtual void EmitStoreOnce();
    virtual void EmitLoadStored();
    virtual void EmitAddTo(bool negate);
    // A timed change of the value, time in samples from the block's start.
    virtual void SetValueAt(std::int32_t newValue, std::int32_t time);
    // Parameter changes and gates: node types without them ignore the call
    // and answer false.
    virtual bool SetParamAt(float parameter, std::int32_t time);
    virtual bool GateAt(bool on, std::int32_t time);
    virtual void SkipSamples(std::int32_t /*delta*/) {}
    // Selects the memory of the node's sample buffer for the next access
    // (pool unless a device node says otherwise).
    virtual void EmitBufferPrefix();
    // True for a plain constant, whose value is fixed for good: the compiler
    // may read it, fold it into another and free it. Nodes that only start
    // out constant (MIDI values, frequencies, times in seconds) answer false.
    virtual bool IsFoldableConst() const { return false; }
    // What, besides the constants and use counts of the graph and the render
    // flags, the node's code depends on. A program is kept for the next block
    // when none of these changed, so a node whose code follows some other
    // state must report that state here.
    std::uint32_t CodeKey() const { return (flags_ & kNoCodeKeyFlag) != 0 ? 0 : ComputeCodeKey(); }

    // Code that leaves the value in A, computing it inline at its first
    // request in a sample and loading it from the slot afterwards.
    void EmitLoad();
    // Unregisters from the owner and destroys the node (folded constants).
    void Free();

    CodeBuffer& owner() const { return owner_; }
    bool isConst() const { return isConst_; }
    bool isIndexable() const { return (flags_ & kIndexableFlag) != 0; }
    bool hasBeforeRun() const { return (flags_ & kNoBeforeRunFlag) == 0; }
    bool hasAfterRun() const { return (flags_ & kNoAfterRunFlag) == 0; }
    bool hasOwnReset() const { return (flags_ & kPlainResetFlag) == 0; }
    void ResetCounts() {
        emitCount_ = 0;
        useCount_ = 0;
    }
    std::int32_t value() const { return value_; }
    std::uint16_t useCount() const { return useCount_; }
    std::int16_t emitCount() const { return emitCount_; }
    std::uint16_t slot() const { return slot_; }

    // Used by consumers in Link.
    void AddUse() { ++useCount_; }

  protected:
    // The code buffer gives the request counts of a kept program back to its
    // nodes, as writing the program anew would have left them.
    friend class CodeBuffer;

    explicit SignalNode(CodeBuffer& owner) : owner_(owner) {}

    Emitter& Emit() const;
    // What CodeKey answers. The base version answers 0 and marks the node so
    // that it is not asked again.
    virtual std::uint32_t ComputeCodeKey() const;
    void SetIndexable() { flags_ |= kIndexableFlag; }

    static constexpr std::uint8_t kIndexableFlag = 0x80;
    static constexpr std::uint8_t kNoBeforeRunFlag = 0x01;
    static constexpr std::uint8_t kNoAfterRunFlag = 0x02;
    static constexpr std::uint8_t kNoCodeKeyFlag = 0x04;
    static constexpr std::uint8_t kPlainResetFlag = 0x08;

    CodeBuffer& owner_;
    std::int32_t value_ = 0;
    bool isConst_ = false;
    mutable std::uint8_t flags_ = 0;
    std::uint16_t useCount_ = 0;
    std::int16_t emitCount_ = 0;
    std::uint16_t slot_ = 0;

  private:
    // The per-block reset: emitCount := 0, useCount := 0. Node types with
    // more to reset override it and start with ResetCounts(); the base
    // version, out of their reach, marks the node as having nothing more,
    // and the code buffer then resets its counts without the call.
    virtual void ResetForBlock();
};

// A value known at generation time: consumers get it as an immediate.
class ConstNode : public SignalNode {
  public:
    ConstNode(CodeBuffer& owner, std::int32_t value);

    void InitState() override;
    void Link() override;
    void EmitValue() override;
    bool IsFoldableConst() const override { return true; }
};

}  // namespace vard
