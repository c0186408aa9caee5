// Moving averages with a running sum over a ring, and delay lines that are
// linear within a block and shifted once after it, so that neither needs a
// wrap-around test per sample beyond the ring position.
#include "vard/engine/average_delay_nodes.h"

#include <cmath>

#include "vard/engine/code_buffer.h"

namespace vard {

namespace {

bool IsPowerOfTwo(std::uint32_t n) {
    return n != 0 && (n & (n - 1)) == 0;
}

int Log2(std::uint32_t n) {
    int k = 0;
    while ((n >> k) > 1u) ++k;
    return k;
}

// A time in seconds as a whole number of samples, ties to even; 0 for
// anything that is not a positive finite count, -1 for a count beyond 32 bits.
std::int32_t TimeToSamples(double seconds, double rate) {
    const double samples = std::nearbyint(seconds * rate);
    if (samples > 2147483647.0) return -1;
    if (!(samples > 0.0)) return 0;
    return static_cast<std::int32_t>(samples);
}

}  // namespace

AverageNode::AverageNode(CodeBuffer& owner, SignalNode* input, std::uint16_t windowLength)
    : SignalNode(owner), input_(input), windowLength_(windowLength) {}

void AverageNode::AllocState() {
    SignalNode::AllocState();
    positionSlot_ = owner_.AllocData(4);
    sumSlot_ = owner_.AllocData(4);
}

void AverageNode::AllocBuffers() {
    if (windowLength_ == 0) return;
    ringHandle_ = owner_.AllocBlock(4u * windowLength_);
}

void AverageNode::InitState() {
    if (ringHandle_ == 0) return;
    BlockPool& pool = owner_.pool();
    FillBlock(pool.Region(), pool.BlockOffset(ringHandle_), 4u * windowLength_, 0);
}

void AverageNode::FreeBuffers() {
    owner_.pool().FreePoolBlock(ringHandle_);
}

void AverageNode::Link() {
    input_->AddUse();
}

void AverageNode::EmitValue() {
    Emitter& e = Emit();
    const std::uint32_t n = windowLength_;
    if (n == 0 || ringHandle_ == 0) {
        e.LoadImm(Reg::A, 0);
        return;
    }
    input_->EmitLoad();
    e.LoadData(Reg::X, positionSlot_);
    // The entry written n samples ago leaves the sum as the new one enters.
    MemRef entry;
    entry.index = Reg::X;
    entry.disp = static_cast<std::int32_t>(owner_.pool().BlockOffset(ringHandle_));
    e.LoadMem(Reg::D, entry, Width::Dword, false);
    e.StoreMem(entry, Reg::A, Width::Dword);
    e.SubReg(Reg::A, Reg::D);
    e.AddData(Reg::A, sumSlot_);
    e.AddImm(Reg::X, 4);
    if (IsPowerOfTwo(n)) {
        e.AndImm(Reg::X, 4 * n - 1);
    } else {
        const Label inside = e.NewLabel();
        e.JumpIfImm(Cond::Below, Reg::X, static_cast<std::int32_t>(4 * n), inside);
        e.LoadImm(Reg::X, 0);
        e.Bind(inside);
    }
    e.StoreData(sumSlot_, Reg::A);
    e.StoreData(positionSlot_, Reg::X);
    if (IsPowerOfTwo(n)) {
        const int k = Log2(n);
        if (k > 0) e.ShiftRightArith(Reg::A, static_cast<std::uint8_t>(k));
    } else {
        e.MulFixedImm(static_cast<std::int32_t>(65536 / n), 16);
    }
}

DelayNode::DelayNode(CodeBuffer& owner, SignalNode* input, float maxTime, SignalNode* offsetInput)
    : SignalNode(owner), input_(input), maxTime_(maxTime), offsetInput_(offsetInput) {}

std::uint32_t DelayNode::lineBase() const {
    return owner_.pool().BlockOffset(lineHandle_);
}

void DelayNode::AllocBuffers() {
    delaySamples_ = TimeToSamples(maxTime_, owner_.sampleRate());
    if (delaySamples_ < 0) {
        // A line longer than any pool could hold, not a line of no length.
        delaySamples_ = 0;
        owner_.SetError(kErrorNotEnoughMemory);
        return;
    }
    const std::uint64_t entries = static_cast<std::uint64_t>(delaySamples_) +
                                  static_cast<std::uint64_t>(owner_.configuredBlockLength());
    if (entries * 4 > BlockPool::kMaxPoolSize) {
        owner_.SetError(kErrorNotEnoughMemory);
        return;
    }
    lineHandle_ = owner_.AllocBlock(static_cast<std::uint32_t>(entries * 4));
}

void DelayNode::InitState() {
    BlockPool& pool = owner_.pool();
    FillBlock(pool.Region(), lineBase(), pool.BlockSize(lineHandle_), 0);
}

void DelayNode::FreeBuffers() {
    owner_.pool().FreePoolBlock(lineHandle_);
}

void DelayNode::Link() {
    input_->AddUse();
    if (offsetInput_ != nullptr) offsetInput_->AddUse();
    owner_.SetEmitFlags(CodeBuffer::kUsesSampleIndex);
}

// A tap at the full length reads the entry of the current sample, which
// holds the sample's input only once the delay's code has run in the sample.
// Read before, it is silent rather than what an earlier block left there.
void DelayNode::BeforeRun() {
    if (lineHandle_ == 0) return;
    FillBlock(owner_.pool().Region(), lineBase() + 4u * static_cast<std::uint32_t>(delaySamples_),
              4u * static_cast<std::uint32_t>(owner_.blockLength()), 0);
}

void DelayNode::AfterRun() {
    if (lineHandle_ == 0) return;
    BlockPool& pool = owner_.pool();
    const std::uint32_t b = lineBase();
    const std::uint32_t length = static_cast<std::uint32_t>(owner_.blockLength());
    // A block in which nothing used the delay fed it nothing: it enters the
    // line as silence, not as the entries an earlier block left there.
    if (emitCount_ == 0) {
        FillBlock(pool.Region(), b + 4u * static_cast<std::uint32_t>(delaySamples_), 4u * length,
                  0);
    }
    MoveBlock(pool.Region(), b + 4u * length, pool.Region(), b,
              4u * static_cast<std::uint32_t>(delaySamples_));
}

void DelayNode::EmitValue() {
    Emitter& e = Emit();
    if (lineHandle_ == 0) {
        e.LoadImm(Reg::A, 0);
        return;
    }
    const std::int32_t n = delaySamples_;
    const std::int32_t b = static_cast<std::int32_t>(lineBase());
    input_->EmitLoad();
    MemRef slot;
    slot.index = Reg::S;
    slot.scale = 4;
    slot.disp = b + 4 * n;
    e.StoreMem(slot, Reg::A, Width::Dword);

    if (offsetInput_ != nullptr && !offsetInput_->isConst()) {
        offsetInput_->EmitLoad();
        // Offsets outside 0 .. N would read this block's future or past the
        // line: they are held at its ends.
        const Label notNegative = e.NewLabel();
        const Label inside = e.NewLabel();
        e.JumpIfImm(Cond::GreaterEqual, Reg::A, 0, notNegative);
        e.LoadImm(Reg::A, 0);
        e.Bind(notNegative);
        e.JumpIfImm(Cond::LessEqual, Reg::A, n, inside);
        e.LoadImm(Reg::A, n);
        e.Bind(inside);
        e.AddReg(Reg::A, Reg::S);
        MemRef entry;
        entry.index = Reg::A;
        entry.scale = 4;
        entry.disp = b;
        e.LoadMem(Reg::A, entry, Width::Dword, false);
        return;
    }
    std::int32_t k = offsetInput_ != nullptr ? offsetInput_->value() : 0;
    if (k < 0) k = 0;
    if (k > n) k = n;
    MemRef entry;
    entry.index = Reg::S;
    entry.scale = 4;
    entry.disp = b + 4 * k;
    e.LoadMem(Reg::A, entry, Width::Dword, false);
}

DelayTapNode::DelayTapNode(CodeBuffer& owner, DelayNode* delay, float tapTime)
    : SignalNode(owner), delay_(delay), tapTime_(tapTime) {}

void DelayTapNode::Link() {
    delay_->AddUse();
    owner_.SetEmitFlags(CodeBuffer::kUsesSampleIndex);
}

MemRef DelayTapNode::Entry() const {
    const double samples = std::nearbyint(static_cast<double>(tapTime_) * owner_.sampleRate());
    const std::int32_t n = delay_->delaySamples();
    // Taps past the line's end read its oldest entry.
    std::int32_t k = samples > 0.0 ? (samples < n ? static_cast<std::int32_t>(samples) : n) : 0;
    MemRef entry;
    entry.index = Reg::S;
    entry.scale = 4;
    entry.disp = static_cast<std::int32_t>(delay_->lineBase()) + 4 * k;
    return entry;
}

void DelayTapNode::EmitValue() {
    EmitLoadStored();
}

void DelayTapNode::EmitLoadStored() {
    if (!delay_->hasLine()) {
        Emit().LoadImm(Reg::A, 0);
        return;
    }
    Emit().LoadMem(Reg::A, Entry(), Width::Dword, false);
}

void DelayTapNode::EmitAddTo(bool negate) {
    Emitter& e = Emit();
    if (!delay_->hasLine()) return;
    e.LoadMem(Reg::D, Entry(), Width::Dword, false);
    if (negate) {
        e.SubReg(Reg::A, Reg::D);
    } else {
        e.AddReg(Reg::A, Reg::D);
    }
}

}  // namespace vard
