// Waveforms from the phase: shifts for the sawtooth, a doubled phase folded at
// its sign change for the triangle, the top bit for the square and a lookup in
// the shared sine table. Kind and polarity are settled when code is written.
#include "vard/engine/wave_nodes.h"

#include "vard/engine/code_buffer.h"

namespace vard {

namespace {

constexpr std::uint32_t kSineTableBytes = 65536;
constexpr const char* kSineTableName = "SineTbl";

}  // namespace

bool IsWaveKind(std::int32_t kind) {
    const std::int32_t form = kind & ~static_cast<std::int32_t>(kWaveUnipolar);
    return form >= kWaveSawtooth && form <= kWaveSine;
}

WavegenNode::WavegenNode(CodeBuffer& owner, std::uint16_t kind, SignalNode* increment)
    : SignalNode(owner), kind_(kind), increment_(increment) {}

void WavegenNode::AllocState() {
    SignalNode::AllocState();
    phaseSlot_ = owner_.AllocData(4);
}

void WavegenNode::InitState() {
    if ((kind_ & 127) == kWaveSine) {
        // Every generator of the program shares one copy of the table.
        owner_.ForEachNode(
            [this](SignalNode& node) {
                const WavegenNode* other = dynamic_cast<const WavegenNode*>(&node);
                if (sineTable_ == 0 && other != nullptr && other->sineTable_ != 0) {
                    sineTable_ = other->sineTable_;
                }
            },
            false);
        if (sineTable_ == 0) sineTable_ = owner_.pool().LoadTable(kSineTableName, kSineTableBytes);
        if (sineTable_ == 0) owner_.SetError(kErrorTableNotLoaded);
    }
    owner_.SetData(phaseSlot_, 0);
}

void WavegenNode::Link() {
    if (increment_ != nullptr) increment_->AddUse();
}

bool WavegenNode::StepsWhileReading() const {
    if (increment_ == nullptr || !increment_->isConst() || increment_->value() == 0) return false;
    switch (kind_ & 127) {
        case kWaveSawtooth:
        case kWaveSquare:
            return true;
        case kWaveTriangle:
            return (kind_ & kWaveUnipolar) == 0;
        case kWaveSine:
            return sineTable_ != 0;
        default:
            return false;
    }
}

// Nothing else reads the phase within a sample, so stepping it where the value
// reads it, rather than after the sample, changes no result and saves the
// second read of the word.
void WavegenNode::EmitPhaseLoad(Reg r) {
    if (StepsWhileReading()) {
        Emit().LoadDataAndAdd(r, phaseSlot_, increment_->value());
    } else {
        Emit().LoadData(r, phaseSlot_);
    }
}

void WavegenNode::EmitUpdate() {
    if (increment_ == nullptr || StepsWhileReading()) return;
    if (increment_->isConst()) {
        if (increment_->value() != 0) Emit().AddToDataImm(phaseSlot_, increment_->value());
        return;
    }
    increment_->EmitLoad();
    Emit().AddToData(phaseSlot_, Reg::A);
}

void WavegenNode::EmitValue() {
    Emitter& e = Emit();
    const bool unipolar = (kind_ & kWaveUnipolar) != 0;
    switch (kind_ & 127) {
        case kWaveSawtooth:
            EmitPhaseLoad(Reg::A);
            if (unipolar) {
                e.ShiftRightLogical(Reg::A, 17);
            } else {
                e.ShiftRightArith(Reg::A, 16);
            }
            return;
        case kWaveTriangle:
            if (unipolar) {
                const Label done = e.NewLabel();
                e.LoadData16(Reg::A, static_cast<std::uint16_t>(phaseSlot_ + 2), true);
                e.JumpIfImm(Cond::GreaterEqual, Reg::A, 0, done);
                e.Not(Reg::A);
                e.Bind(done);
            } else {
                // Doubling the phase folds it; where bits 31 and 30 differ
                // (p + 2^30 has its top bit set) the doubled value runs the
                // other way.
                const Label rising = e.NewLabel();
                EmitPhaseLoad(Reg::A);
                e.Move(Reg::D, Reg::A);
                e.AddImm(Reg::D, 0x40000000);
                e.ShiftLeft(Reg::A, 1);
                e.JumpIfImm(Cond::GreaterEqual, Reg::D, 0, rising);
                e.Neg(Reg::A);
                e.Bind(rising);
                e.ShiftRightArith(Reg::A, 16);
            }
            return;
        case kWaveSquare:
            EmitPhaseLoad(Reg::A);
            if (unipolar) {
                e.ShiftRightLogical(Reg::A, 31);
                e.ShiftLeft(Reg::A, 15);
            } else {
                e.ShiftRightArith(Reg::A, 31);
                e.XorImm(Reg::A, 0x7FFF);
            }
            return;
        case kWaveSine:
            if (sineTable_ == 0) break;
            {
                EmitPhaseLoad(Reg::X);
                e.ShiftRightLogical(Reg::X, 17);
                MemRef entry;
                entry.index = Reg::X;
                entry.scale = 2;
                entry.disp = static_cast<std::int32_t>(owner_.pool().BlockOffset(sineTable_));
                e.LoadMem(Reg::A, entry, Width::Word, true);
            }
            return;
        default:
            break;
    }
    // Forms without a waveform give silence.
    e.LoadImm(Reg::A, 0);
}

bool WavegenNode::GateAt(bool on, std::int32_t time) {
    if (!on) return false;
    if (time <= 0) {
        owner_.SetData(phaseSlot_, 0);
    } else {
        const std::uint8_t zero[4] = {};
        owner_.AddEvents(time, phaseSlot_, zero, 4);
    }
    return true;
}

DeltaNode::DeltaNode(CodeBuffer& owner, float frequency) : FrequencyNode(owner, frequency) {}

std::int32_t DeltaNode::ValueFor(float frequency) const {
    return static_cast<std::int32_t>(owner_.RateToIncrement(frequency));
}

}  // namespace vard
