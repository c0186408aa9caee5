// Sinks: per sample and channel the input's code, the optional 16-bit
// saturation, the format conversion and one store with a scaled index; the
// file sink appends its buffer to its stream after every block.
#include "vard/engine/sink_nodes.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>

#include "vard/engine/code_buffer.h"

namespace vard {

namespace {

constexpr std::uint16_t kClipOutputFlag = 1;

bool ScalableFrame(std::uint32_t frameBytes) {
    return frameBytes == 1 || frameBytes == 2 || frameBytes == 4 || frameBytes == 8;
}

}  // namespace

void EmitClip(CodeBuffer& owner) {
    if ((owner.renderFlags() & kClipOutputFlag) == 0) return;
    // A + 32768 lies in 0..65535 exactly when A fits in 16 bits; otherwise
    // the sign of A picks 0xFFFF or 0 for the low half before the offset
    // comes off again, which leaves 32767 or -32768.
    Emitter& e = owner.Emit();
    const Label inRange = e.NewLabel();
    e.AddImm(Reg::A, 32768);
    e.JumpIfImm(Cond::Below, Reg::A, 65536, inRange);
    e.AddImm(Reg::A, -32768);
    e.ShiftRightArith(Reg::A, 31);
    e.XorImm(Reg::A, 0xFFFF);
    e.Bind(inRange);
    e.AddImm(Reg::A, -32768);
}

SinkNode::SinkNode(CodeBuffer& owner, std::vector<SignalNode*> inputs, std::uint8_t bytesPerSample,
                   bool isUnsigned)
    : SignalNode(owner),
      inputs_(std::move(inputs)),
      frameBytes_(static_cast<std::uint16_t>(bytesPerSample * inputs_.size())),
      bytesPerSample_(bytesPerSample),
      isUnsigned_(isUnsigned) {}

void SinkNode::AllocState() {
    SignalNode::AllocState();
    highSlots_.assign(inputs_.size(), CodeBuffer::kNoData);
    lowSlots_.assign(inputs_.size(), CodeBuffer::kNoData);
    peakSlots_.assign(inputs_.size(), CodeBuffer::kNoData);
    rangeSlots_.assign(inputs_.size(), CodeBuffer::kNoData);
    levels_.assign(inputs_.size(), ChannelLevel{});
    if (!metered_) return;
    for (std::size_t i = 0; i < inputs_.size(); ++i) {
        highSlots_[i] = owner_.AllocData(4);
        lowSlots_[i] = owner_.AllocData(4);
        peakSlots_[i] = owner_.AllocData(4);
        rangeSlots_[i] = owner_.AllocData(4);
    }
}

bool SinkNode::Metered(std::size_t channel) const {
    return channel < rangeSlots_.size() && highSlots_[channel] != CodeBuffer::kNoData &&
           lowSlots_[channel] != CodeBuffer::kNoData &&
           peakSlots_[channel] != CodeBuffer::kNoData &&
           rangeSlots_[channel] != CodeBuffer::kNoData;
}

bool SinkNode::MeasuredFromBuffer() const {
    return bytesPerSample_ == 2 && !isUnsigned_ && ScalableFrame(frameBytes_);
}

const std::uint8_t* SinkNode::StoredFrames() const {
    if (bufferSlot_ != 0 || owner_.blockLength() <= 0) return nullptr;
    const std::uint64_t bytes =
        std::uint64_t{frameBytes_} * static_cast<std::uint64_t>(owner_.blockLength());
    if (std::uint64_t{bufferBase_} + bytes > owner_.pool().poolSize()) return nullptr;
    return owner_.pool().Bytes() + bufferBase_;
}

void SinkNode::ResetForBlock() {
    ResetCounts();
    // Zero (32768 offset) in both: a block without samples leaves no peak.
    for (std::size_t i = 0; i < inputs_.size(); ++i) {
        if (!Metered(i)) continue;
        owner_.SetData(highSlots_[i], 32768);
        owner_.SetData(lowSlots_[i], 32768);
        owner_.SetData(peakSlots_[i], 0);
        owner_.SetData(rangeSlots_[i], 0);
    }
}

// The clipping's own test of the 16-bit range, A + 32768 below 65536, also
// sorts the samples for the level. One that does not fit takes the rare
// branch, which keeps its magnitude (in one's complement, A xor its sign) and
// counts it before it is saturated, or left to wrap with clipping off. One
// that fits costs nothing more when the sink's 16-bit frames are measured
// from its buffer after the block; otherwise (8-bit frames) two compares with
// the block's highest and lowest, rarely followed by a store.
void SinkNode::EmitLevelAndClip(std::size_t channel) {
    if (!Metered(channel)) {
        EmitClip(owner_);
        return;
    }
    const bool clip = (owner_.renderFlags() & kClipOutputFlag) != 0;
    const bool inRangeInCode = !MeasuredFromBuffer();
    Emitter& e = Emit();
    const Label inRange = e.NewLabel();
    const Label done = e.NewLabel();
    const Label notPeak = e.NewLabel();
    e.AddImm(Reg::A, 32768);
    e.JumpIfImm(Cond::Below, Reg::A, 65536, inRange);
    e.AddImm(Reg::A, -32768);
    e.Move(Reg::D, Reg::A);
    e.Move(Reg::X, Reg::A);
    e.ShiftRightArith(Reg::X, 31);
    e.XorReg(Reg::D, Reg::X);
    e.JumpIfData(Cond::BelowEqual, Reg::D, peakSlots_[channel], notPeak);
    e.StoreData(peakSlots_[channel], Reg::D);
    e.Bind(notPeak);
    e.AddToDataImm(rangeSlots_[channel], 1);
    if (clip) {
        // 0xFFFF or 0 before the offset comes off: 32767 or -32768.
        e.ShiftRightArith(Reg::A, 31);
        e.XorImm(Reg::A, 0xFFFF);
    } else {
        e.AddImm(Reg::A, 32768);
    }
    if (inRangeInCode) e.Jump(done);
    e.Bind(inRange);
    if (inRangeInCode) {
        const Label notHigher = e.NewLabel();
        const Label notLower = e.NewLabel();
        e.JumpIfData(Cond::BelowEqual, Reg::A, highSlots_[channel], notHigher);
        e.StoreData(highSlots_[channel], Reg::A);
        e.Bind(notHigher);
        e.JumpIfData(Cond::AboveEqual, Reg::A, lowSlots_[channel], notLower);
        e.StoreData(lowSlots_[channel], Reg::A);
        e.Bind(notLower);
    }
    e.Bind(done);
    e.AddImm(Reg::A, -32768);
}

namespace {

// The highest and lowest of n little-endian 16-bit samples, kept in eight
// lanes: with 1, 2 or 4 channels interleaved, lane l holds channel l mod
// channels, and the fixed lanes let the compiler use vector max and min.
void HighLowLanes(const std::uint8_t* bytes, std::size_t n, std::int16_t (&high)[8],
                  std::int16_t (&low)[8]) {
    for (int l = 0; l < 8; ++l) high[l] = low[l] = 0;
    std::size_t j = 0;
    for (; j + 8 <= n; j += 8) {
        std::int16_t v[8];
        if constexpr (std::endian::native == std::endian::little) {
            std::memcpy(v, bytes + 2 * j, sizeof v);
        } else {
            for (int l = 0; l < 8; ++l)
                v[l] = static_cast<std::int16_t>(bytes[2 * (j + l)] | bytes[2 * (j + l) + 1] << 8);
        }
        for (int l = 0; l < 8; ++l) {
            high[l] = std::max(high[l], v[l]);
            low[l] = std::min(low[l], v[l]);
        }
    }
    for (int l = 0; j < n; ++j, ++l) {
        const auto v = static_cast<std::int16_t>(bytes[2 * j] | bytes[2 * j + 1] << 8);
        high[l] = std::max(high[l], v);
        low[l] = std::min(low[l], v);
    }
}

}  // namespace

// Clipped or wrapped samples in the buffer are no louder than 32767, below
// the magnitude of every sample that did not fit, so the peak comes out as
// if each sample had been measured before clipping.
void SinkNode::MeasureStoredFrames() {
    const std::uint8_t* frames = StoredFrames();
    const std::size_t channels = inputs_.size();
    if (frames == nullptr || channels == 0 || 8 % channels != 0) return;
    std::int16_t high[8], low[8];
    HighLowLanes(frames, channels * static_cast<std::size_t>(owner_.blockLength()), high, low);
    for (std::size_t i = 0; i < channels; ++i) {
        if (!Metered(i)) continue;
        std::int32_t h = 0, l = 0;
        for (std::size_t lane = i; lane < 8; lane += channels) {
            h = std::max<std::int32_t>(h, high[lane]);
            l = std::min<std::int32_t>(l, low[lane]);
        }
        // Into the offset form the code keeps for 8-bit frames.
        owner_.SetData(highSlots_[i], h + 32768);
        owner_.SetData(lowSlots_[i], l + 32768);
    }
}

void SinkNode::AfterRun() {
    if (MeasuredFromBuffer()) MeasureStoredFrames();
    for (std::size_t i = 0; i < levels_.size(); ++i) {
        if (!Metered(i)) continue;
        // Magnitudes in one's complement: 32767 - low for a negative sample.
        const auto high = static_cast<std::uint32_t>(owner_.GetData(highSlots_[i]));
        const auto low = static_cast<std::uint32_t>(owner_.GetData(lowSlots_[i]));
        std::uint32_t peak = static_cast<std::uint32_t>(owner_.GetData(peakSlots_[i]));
        if (high > 32768 && high - 32768 > peak) peak = high - 32768;
        if (low < 32768 && 32767 - low > peak) peak = 32767 - low;
        if (peak > levels_[i].peak) levels_[i].peak = peak;
        levels_[i].outOfRange += static_cast<std::uint32_t>(owner_.GetData(rangeSlots_[i]));
        owner_.SetData(peakSlots_[i], 0);
        owner_.SetData(rangeSlots_[i], 0);
    }
}

void SinkNode::Link() {
    for (SignalNode* input : inputs_) input->AddUse();
    emitCount_ = static_cast<std::int16_t>(emitCount_ + static_cast<std::int16_t>(inputs_.size()));
    owner_.SetEmitFlags(CodeBuffer::kUsesSampleIndex);
}

void SinkNode::EmitValue() {
    // Frames that are not 1, 2, 4 or 8 bytes cannot be addressed with a
    // scaled index; such a sink stores nothing.
    if (!ScalableFrame(frameBytes_) || (bytesPerSample_ != 1 && bytesPerSample_ != 2)) return;
    Emitter& e = Emit();
    for (std::size_t i = 0; i < inputs_.size(); ++i) {
        inputs_[i]->EmitLoad();
        EmitLevelAndClip(i);
        if (isUnsigned_) e.XorImm(Reg::A, 0x8000);
        MemRef target;
        target.index = Reg::S;
        target.scale = static_cast<std::uint8_t>(frameBytes_);
        const std::int32_t channelOffset = static_cast<std::int32_t>(i * bytesPerSample_);
        if (bufferSlot_ == 0) {
            target.disp = static_cast<std::int32_t>(bufferBase_) + channelOffset;
        } else {
            e.LoadData(Reg::X, bufferSlot_);
            target.base = Reg::X;
            target.disp = channelOffset;
        }
        if (bytesPerSample_ == 2) {
            EmitBufferPrefix();
            e.StoreMem(target, Reg::A, Width::Word);
        } else {
            // The high byte of the 16-bit sample.
            e.Move(Reg::D, Reg::A);
            e.ShiftRightLogical(Reg::D, 8);
            EmitBufferPrefix();
            e.StoreMem(target, Reg::D, Width::Byte);
        }
    }
}

void SinkNode::EmitBufferPrefix() {
    Emit().SelectRegion(kPoolRegion);
}

OutFileNode::OutFileNode(CodeBuffer& owner, std::unique_ptr<SoundWriter> writer,
                         std::vector<SignalNode*> inputs, std::uint8_t bytesPerSample,
                         bool writeWav)
    // A WAV file's 8-bit samples are unsigned; raw output stays signed.
    : SinkNode(owner, std::move(inputs), bytesPerSample, writeWav && bytesPerSample == 1),
      writer_(std::move(writer)),
      writeWav_(writeWav) {}

void OutFileNode::AllocBuffers() {
    const std::uint64_t bytes =
        std::uint64_t{frameBytes_} * static_cast<std::uint64_t>(owner_.configuredBlockLength());
    if (bytes > BlockPool::kMaxPoolSize) {
        owner_.SetError(kErrorNotEnoughMemory);
        return;
    }
    bufferHandle_ = owner_.AllocBlock(static_cast<std::uint32_t>(bytes));
}

void OutFileNode::InitState() {
    bufferBase_ = owner_.pool().BlockOffset(bufferHandle_);
    if (!writer_) return;
    const double rateValue = std::nearbyint(owner_.sampleRate());
    SoundFormat format;
    format.sampleRate =
        rateValue > 0 && rateValue < 4294967295.0 ? static_cast<std::uint32_t>(rateValue) : 0;
    format.channels = static_cast<std::uint16_t>(inputs_.size());
    format.bytesPerSample = bytesPerSample_;
    format.wav = writeWav_;
    writer_->Begin(format);
}

void OutFileNode::FreeBuffers() {
    owner_.pool().FreePoolBlock(bufferHandle_);
}

void OutFileNode::AfterRun() {
    SinkNode::AfterRun();
    if (bufferHandle_ == 0 || !writer_ || writer_->failed()) return;
    const std::uint32_t bytes = frameBytes_ * static_cast<std::uint32_t>(owner_.blockLength());
    BlockPool& pool = owner_.pool();
    if (std::uint64_t{bufferBase_} + bytes > pool.poolSize()) return;
    // A failure stays with the writer, where the run loop finds it.
    writer_->Append(pool.Bytes() + bufferBase_, bytes);
}

}  // namespace vard
