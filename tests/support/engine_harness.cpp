// Test nodes and helpers shared by the engine tests. They use only the
// public emission vocabulary, like any node family would.
#include "tests/support/engine_harness.h"

namespace vard::test {

// The portable backend is always listed; the native one only when this build can run it.
std::vector<BackendKind> RunnableBackends() {
    std::vector<BackendKind> kinds{BackendKind::Interp};
    if (NativeBackendAvailable()) kinds.push_back(BackendKind::Native);
    return kinds;
}

std::string BackendName(BackendKind kind) {
    return kind == BackendKind::Native ? "Native" : "Interp";
}

// An empty list becomes the single value 0, so the block holds at least one value for EmitValue to
// read.
ValuesNode::ValuesNode(CodeBuffer& owner, std::vector<std::int32_t> values)
    : SignalNode(owner), values_(std::move(values)) {
    if (values_.empty()) values_.push_back(0);
}

// The position slot holds a byte offset into the value block, not an index: EmitUpdate steps it by
// 4.
void ValuesNode::AllocState() {
    SignalNode::AllocState();
    positionSlot_ = owner_.AllocData(4);
}

void ValuesNode::AllocBuffers() {
    handle_ = owner_.AllocBlock(static_cast<std::uint32_t>(values_.size() * 4));
}

// Each value is stored little-endian in 4 bytes at 4·i, so -2 (0xFFFFFFFE) becomes FE FF FF FF.
void ValuesNode::InitState() {
    std::uint8_t* p = owner_.pool().Bytes() + owner_.pool().BlockOffset(handle_);
    for (std::size_t i = 0; i < values_.size(); ++i) {
        const std::uint32_t v = static_cast<std::uint32_t>(values_[i]);
        for (int b = 0; b < 4; ++b) p[4 * i + b] = static_cast<std::uint8_t>(v >> (8 * b));
    }
}

void ValuesNode::FreeBuffers() {
    owner_.pool().FreePoolBlock(handle_);
}

void ValuesNode::EmitValue() {
    Emitter& e = Emit();
    e.LoadData(Reg::X, positionSlot_);
    MemRef at;
    at.index = Reg::X;
    at.disp = static_cast<std::int32_t>(owner_.pool().BlockOffset(handle_));
    e.LoadMem(Reg::A, at, Width::Dword, false);
}

// Steps the offset by 4 and wraps it to 0 once it reaches size·4: with three values it runs 0, 4,
// 8, then 12 is not below 12 and becomes 0.
void ValuesNode::EmitUpdate() {
    Emitter& e = Emit();
    const Label inside = e.NewLabel();
    e.LoadData(Reg::X, positionSlot_);
    e.AddImm(Reg::X, 4);
    e.JumpIfImm(Cond::Below, Reg::X, static_cast<std::int32_t>(values_.size() * 4), inside);
    e.LoadImm(Reg::X, 0);
    e.Bind(inside);
    e.StoreData(positionSlot_, Reg::X);
}

void RampNode::AllocState() {
    SignalNode::AllocState();
    stateSlot_ = owner_.AllocData(4);
}

void RampNode::InitState() {
    owner_.SetData(stateSlot_, start_);
}

// Reads the ramp's slot from the host side, between runs.
std::int32_t RampNode::current() const {
    return owner_.GetData(stateSlot_);
}

void RampNode::EmitValue() {
    Emit().LoadData(Reg::A, stateSlot_);
}

void RampNode::EmitUpdate() {
    Emit().AddToDataImm(stateSlot_, step_);
}

// One dword per sample of the configured block length.
void ProbeNode::AllocBuffers() {
    handle_ = owner_.AllocBlock(static_cast<std::uint32_t>(owner_.configuredBlockLength()) * 4);
}

void ProbeNode::InitState() {
    base_ = owner_.pool().BlockOffset(handle_);
}

void ProbeNode::FreeBuffers() {
    owner_.pool().FreePoolBlock(handle_);
}

// The emit flag is set because EmitUpdate indexes its store by the sample register S.
void ProbeNode::Link() {
    input_->AddUse();
    ++emitCount_;
    owner_.SetEmitFlags(CodeBuffer::kUsesSampleIndex);
}

// Sample s of the block lands at base_ + 4·s.
void ProbeNode::EmitUpdate() {
    input_->EmitLoad();
    MemRef at;
    at.index = Reg::S;
    at.scale = 4;
    at.disp = static_cast<std::int32_t>(base_);
    Emit().StoreMem(at, Reg::A, Width::Dword);
}

// Appends this block's samples to those already recorded, so two blocks of 8 leave 16 entries.
void ProbeNode::AfterRun() {
    const std::uint8_t* p = owner_.pool().Bytes() + base_;
    for (std::int32_t s = 0; s < owner_.blockLength(); ++s) {
        std::uint32_t v = 0;
        for (int b = 0; b < 4; ++b) v |= std::uint32_t{p[4 * s + b]} << (8 * b);
        samples.push_back(static_cast<std::int32_t>(v));
    }
}

// block_ counts calls from 0, so a change with block 2 is applied in the third reset; changes for
// other blocks are skipped.
void ValueChanges::ResetForBlock() {
    ResetCounts();
    for (const Change& c : changes_) {
        if (c.block == block_) c.node->SetValueAt(c.value, c.time);
    }
    ++block_;
}

// A nonzero answer from Prepare or BeginBlock, or a false Run, ends the loop at once with false.
bool RunBlocks(CodeBuffer& code, std::int32_t blockLength, int blocks, std::uint16_t renderFlags,
               double sampleRate) {
    if (code.Prepare(blockLength, sampleRate, renderFlags) != 0) return false;
    for (int b = 0; b < blocks; ++b) {
        if (code.BeginBlock(blockLength) != 0) return false;
        if (!code.Run(blockLength)) return false;
    }
    return true;
}

}  // namespace vard::test
