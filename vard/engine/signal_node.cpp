// Base behaviours of signal nodes: the on-demand emission protocol that
// computes a value inline at its first request in a sample and shares it
// through the node's data word afterwards, timed value changes, and the
// constant node.
#include "vard/engine/signal_node.h"

#include "vard/engine/code_buffer.h"

namespace vard {

Emitter& SignalNode::Emit() const {
    return owner_.Emit();
}

void SignalNode::AllocState() {
    slot_ = owner_.AllocData(4);
}

void SignalNode::ResetForBlock() {
    ResetCounts();
    flags_ |= kPlainResetFlag;
}

std::uint32_t SignalNode::ComputeCodeKey() const {
    flags_ |= kNoCodeKeyFlag;
    return 0;
}

void SignalNode::BeforeRun() {
    flags_ |= kNoBeforeRunFlag;
}

void SignalNode::AfterRun() {
    flags_ |= kNoAfterRunFlag;
}

void SignalNode::EmitLoad() {
    ++emitCount_;
    if (isConst_) {
        Emit().LoadImm(Reg::A, value_);
    } else if (emitCount_ > 1) {
        // Computed earlier in this sample, or, inside a cycle of forward
        // references, still the previous sample's value.
        Emit().LoadData(Reg::A, slot_);
    } else {
        EmitValue();
        if (useCount_ > 1) Emit().StoreData(slot_, Reg::A);
    }
}

void SignalNode::EmitStoreOnce() {
    ++emitCount_;
    if (!isConst_ && emitCount_ == 1) {
        EmitValue();
        Emit().StoreData(slot_, Reg::A);
    }
}

void SignalNode::EmitLoadStored() {
    if (isConst_) {
        Emit().LoadImm(Reg::A, value_);
    } else {
        Emit().LoadData(Reg::A, slot_);
    }
}

void SignalNode::EmitAddTo(bool negate) {
    if (isConst_) {
        if (value_ != 0) {
            std::uint32_t k = static_cast<std::uint32_t>(value_);
            if (negate) k = 0u - k;
            Emit().AddImm(Reg::A, static_cast<std::int32_t>(k));
        }
    } else if (negate) {
        Emit().SubData(Reg::A, slot_);
    } else {
        Emit().AddData(Reg::A, slot_);
    }
}

void SignalNode::SetValueAt(std::int32_t newValue, std::int32_t time) {
    if (newValue == value_) return;
    value_ = newValue;
    if (time > 0) {
        const std::uint32_t v = static_cast<std::uint32_t>(newValue);
        const std::uint8_t bytes[4] = {
            static_cast<std::uint8_t>(v), static_cast<std::uint8_t>(v >> 8),
            static_cast<std::uint8_t>(v >> 16), static_cast<std::uint8_t>(v >> 24)};
        owner_.AddEvents(time, slot_, bytes, 4);
        isConst_ = false;
    } else {
        owner_.SetData(slot_, newValue);
    }
}

bool SignalNode::SetParamAt(float /*parameter*/, std::int32_t /*time*/) {
    return false;
}

bool SignalNode::GateAt(bool /*on*/, std::int32_t /*time*/) {
    return false;
}

void SignalNode::EmitBufferPrefix() {
    Emit().SelectRegion(kPoolRegion);
}

void SignalNode::Free() {
    owner_.Free(this);
}

ConstNode::ConstNode(CodeBuffer& owner, std::int32_t value) : SignalNode(owner) {
    isConst_ = true;
    value_ = value;
}

void ConstNode::InitState() {
    owner_.SetData(slot_, value_);
}

void ConstNode::Link() {
    ++emitCount_;
}

void ConstNode::EmitValue() {
    Emit().LoadData(Reg::A, slot_);
}

}  // namespace vard
