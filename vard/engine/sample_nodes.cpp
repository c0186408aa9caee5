// Sample playback: the position advance shared by all sources, the plain and
// the interpolated 8-bit read, the gate and loop of loaded samples, the
// block-by-block streaming of sound files and the rate of a pitch.
#include "vard/engine/sample_nodes.h"

#include <cmath>

#include "vard/engine/code_buffer.h"

namespace vard {

namespace {

constexpr std::uint16_t kHighQualityFlag = 2;
constexpr std::int32_t kOneFramePerSample = 65536;

bool ScalableFrame(std::uint32_t frameBytes) {
    return frameBytes == 1 || frameBytes == 2 || frameBytes == 4 || frameBytes == 8;
}

std::int32_t RoundToInt32(double v) {
    if (!std::isfinite(v)) return 0;
    v = std::nearbyint(v);
    if (v > 2147483647.0) return 2147483647;
    if (v < -2147483648.0) return -2147483647 - 1;
    return static_cast<std::int32_t>(v);
}

}  // namespace

SourceNode::SourceNode(CodeBuffer& owner, std::uint8_t bytesPerSample, std::uint16_t channelCount,
                       bool isUnsigned, SignalNode* rate)
    : SignalNode(owner),
      rate_(rate),
      bytesPerSample_(bytesPerSample),
      channelCount_(channelCount),
      frameBytes_(std::uint32_t{bytesPerSample} * channelCount),
      isUnsigned_(isUnsigned) {
    SetIndexable();
}

void SourceNode::AllocState() {
    SignalNode::AllocState();
    readPosition_ = owner_.AllocData(6);
}

void SourceNode::Link() {
    if (rate_ != nullptr) rate_->AddUse();
}

void SourceNode::EmitValue() {
    Emit().LoadImm(Reg::A, 0);
}

void SourceNode::EmitUpdate() {
    EmitAdvance();
}

bool SourceNode::EmitAdvance() {
    if (rate_ == nullptr) return false;
    Emitter& e = Emit();
    if (rate_->isConst()) {
        const std::int32_t v = rate_->value();
        if (v <= 0) return false;
        if (v % kOneFramePerSample == 0) {
            e.LoadData(Reg::X, frameIndexSlot());
            e.AddImm(Reg::X, v / kOneFramePerSample);
            e.StoreData(frameIndexSlot(), Reg::X);
        } else {
            e.AddToData48Imm(readPosition_, static_cast<std::uint32_t>(v));
        }
        return true;
    }
    rate_->EmitLoad();
    e.AddToData48(readPosition_, Reg::A);
    return true;
}

void SourceNode::EmitFrameOffset() {
    Emitter& e = Emit();
    if (!ScalableFrame(frameBytes_)) {
        // Frames of other sizes are indexed by a multiplication.
        e.LoadImm(Reg::D, static_cast<std::int32_t>(frameBytes_));
        e.Mul(Reg::X, Reg::D);
    }
}

void SourceNode::EmitChannelRead(std::uint16_t channel, bool frameLoaded) {
    Emitter& e = Emit();
    if (!frameLoaded) e.LoadData(Reg::X, frameIndexSlot());
    EmitFrameOffset();
    MemRef sample;
    sample.index = Reg::X;
    sample.scale = ScalableFrame(frameBytes_) ? static_cast<std::uint8_t>(frameBytes_) : 1;
    sample.disp = static_cast<std::int32_t>(dataBase_ + std::uint32_t{channel} * bytesPerSample_);

    const bool wholeFrames =
        rate_ == nullptr || (rate_->isConst() && rate_->value() == kOneFramePerSample);
    const bool interpolate =
        bytesPerSample_ == 1 && (owner_.renderFlags() & kHighQualityFlag) != 0 && !wholeFrames;
    if (!interpolate) {
        EmitBufferPrefix();
        if (bytesPerSample_ == 2) {
            e.LoadMem(Reg::A, sample, Width::Word, !isUnsigned_);
        } else {
            e.LoadMem(Reg::A, sample, Width::Byte, !isUnsigned_);
            e.ShiftLeft(Reg::A, 8);
        }
        if (isUnsigned_) e.AddImm(Reg::A, -32768);
        return;
    }
    // s0 × 256 + 2 × d × g modulo 2^16, d the 8-bit difference to the next
    // frame and g the upper 7 bits of the fraction. The difference of two
    // offset-binary bytes is that of their signed values.
    MemRef next = sample;
    next.disp += static_cast<std::int32_t>(frameBytes_);
    EmitBufferPrefix();
    e.LoadMem(Reg::D, next, Width::Byte, false);
    EmitBufferPrefix();
    e.LoadMem(Reg::A, sample, Width::Byte, false);
    e.SubReg(Reg::D, Reg::A);
    e.ShiftLeft(Reg::D, 24);
    e.ShiftRightArith(Reg::D, 24);
    e.LoadData16(Reg::X, readPosition_, false);
    e.ShiftRightLogical(Reg::X, 9);
    e.Mul(Reg::D, Reg::X);
    e.ShiftLeft(Reg::D, 1);
    e.ShiftLeft(Reg::A, 8);
    if (isUnsigned_) e.XorImm(Reg::A, 0x8000);
    e.AddReg(Reg::A, Reg::D);
    e.ShiftLeft(Reg::A, 16);
    e.ShiftRightArith(Reg::A, 16);
}

SampleNode::SampleNode(CodeBuffer& owner, std::uint8_t bytesPerSample, std::uint16_t channelCount,
                       SignalNode* rate, std::uint16_t dataHandle, std::int32_t frameCount,
                       std::int32_t loopFrame)
    : SourceNode(owner, bytesPerSample, channelCount, false, rate),
      dataHandle_(dataHandle),
      frameCount_(frameCount < 0 ? 0 : frameCount),
      loopFrame_(loopFrame < frameCount ? loopFrame : -1) {}

std::uint32_t SampleNode::endFrame() const {
    // A looping sample is held inside its frames by the wrap; the bound only
    // keeps a stopped one silent.
    if (loopFrame_ >= 0) return static_cast<std::uint32_t>(frameCount_);
    const std::int64_t end = std::int64_t{frameCount_} - frameBytes_;
    return end > 0 ? static_cast<std::uint32_t>(end) : 0;
}

void SampleNode::ResetForBlock() {
    ResetCounts();
    const std::uint32_t frame = static_cast<std::uint32_t>(owner_.GetData(frameIndexSlot()));
    isConst_ = frame >= endFrame();
    value_ = 0;
}

void SampleNode::InitState() {
    dataBase_ = owner_.pool().BlockOffset(dataHandle_);
    GateAt(false, 0);
}

void SampleNode::EmitUpdate() {
    // The advance leaves the frame index in X, where the bound test wants it.
    const bool frameLoaded = EmitAdvance();
    Emitter& e = Emit();
    const std::int64_t wrapAt = std::int64_t{frameCount_} - frameBytes_;
    const std::int32_t bound = wrapAt > 0 ? static_cast<std::int32_t>(wrapAt) : 0;
    const Label done = e.NewLabel();
    if (!frameLoaded) e.LoadData(Reg::X, frameIndexSlot());
    e.JumpIfImm(Cond::Below, Reg::X, bound, done);
    if (loopFrame_ >= 0) {
        // Past the wrap point a playing sample goes back to its loop; a
        // stopped one stays stopped.
        const Label stopped = e.NewLabel();
        e.JumpIfImm(Cond::AboveEqual, Reg::X, static_cast<std::int32_t>(0x80000000u), stopped);
        e.LoadImm(Reg::X, loopFrame_);
        e.StoreData(frameIndexSlot(), Reg::X);
        e.Jump(done);
        e.Bind(stopped);
    }
    // Parked where no advance reaches the frames again.
    e.LoadImm(Reg::X, static_cast<std::int32_t>(kStopped));
    e.StoreData(frameIndexSlot(), Reg::X);
    e.Bind(done);
}

bool SampleNode::GateAt(bool on, std::int32_t time) {
    const std::uint32_t frame = on ? 0 : kStopped;
    if (on) isConst_ = false;
    if (time <= 0) {
        owner_.SetDataWord(readPosition_, 0);
        owner_.SetData(frameIndexSlot(), static_cast<std::int32_t>(frame));
        if (!on) {
            isConst_ = true;
            value_ = 0;
        }
        return true;
    }
    const std::uint8_t bytes[6] = {0,
                                   0,
                                   static_cast<std::uint8_t>(frame),
                                   static_cast<std::uint8_t>(frame >> 8),
                                   static_cast<std::uint8_t>(frame >> 16),
                                   static_cast<std::uint8_t>(frame >> 24)};
    owner_.AddEvents(time, readPosition_, bytes, 6);
    return true;
}

FileInputNode::FileInputNode(CodeBuffer& owner, std::FILE* stream, std::uint64_t dataStart,
                             std::uint64_t dataLength, float fileRate, std::uint8_t bytesPerSample,
                             std::uint16_t channelCount, bool isUnsigned)
    : SourceNode(
          owner, bytesPerSample, channelCount, isUnsigned,
          owner.Make<PitchNode>(std::isfinite(fileRate) && fileRate > 0 ? fileRate : 0.0f, 440.0f)),
      stream_(stream),
      dataStart_(dataStart),
      dataEnd_(dataStart + dataLength),
      position_(dataStart),
      fileRate_(std::isfinite(fileRate) && fileRate > 0 ? fileRate : 0.0f) {}

FileInputNode::~FileInputNode() {
    if (stream_ != nullptr) std::fclose(stream_);
}

std::int64_t FileInputNode::Step() const {
    const std::int32_t step = rate_ != nullptr ? rate_->value() : 0;
    return step > 0 ? step : 0;
}

std::uint16_t FileInputNode::Silence() const {
    // Offset-binary data is silent at its midpoint, not at zero bytes.
    if (!isUnsigned_) return 0;
    return bytesPerSample_ == 1 ? 0x8080 : 0x8000;
}

void FileInputNode::AllocBuffers() {
    const double rate = owner_.sampleRate();
    const double length = owner_.configuredBlockLength();
    // The most a block can move the position, with room for the rounding of
    // the rate; then the frame under a partial position, the next frame of
    // an interpolated read and the frame the fraction may already stand in.
    const double perSample = rate > 0.0 ? std::floor(65536.0 * fileRate_ / rate) + 1.0 : 0.0;
    const double frames = std::ceil(length * perSample / 65536.0) + 3.0;
    const double bytes = frames * frameBytes_;
    if (!(bytes <= static_cast<double>(BlockPool::kMaxPoolSize)) || length <= 0.0) {
        owner_.SetError(kErrorNotEnoughMemory);
        return;
    }
    bufferFrames_ = static_cast<std::uint32_t>(frames);
    bufferBytes_ = static_cast<std::uint32_t>(bytes);
    bufferHandle_ = owner_.AllocBlock(bufferBytes_);
}

void FileInputNode::Restart(std::uint64_t first) {
    owner_.SetData(frameIndexSlot(), 0);
    firstFrame_ = first;
    haveFrames_ = 0;
    soundFrames_ = 0;
    position_ = first == 0 ? dataStart_ : dataStart_ + (first - 1) * frameBytes_;
    if (position_ > dataEnd_) position_ = dataEnd_;
    if (stream_ != nullptr) std::fseek(stream_, static_cast<long>(position_), SEEK_SET);
    if (first == 0 && bufferHandle_ != 0) {
        FillBlock(owner_.pool().Region(), dataBase_, frameBytes_, Silence());
        haveFrames_ = 1;
        soundFrames_ = 1;
    }
}

void FileInputNode::InitState() {
    owner_.SetDataWord(readPosition_, 0);
    BlockPool& pool = owner_.pool();
    dataBase_ = pool.BlockOffset(bufferHandle_);
    if (bufferHandle_ != 0) FillBlock(pool.Region(), dataBase_, bufferBytes_, Silence());
    ended_ = false;
    position48_ = 0;
    Restart(0);
}

void FileInputNode::FreeBuffers() {
    owner_.pool().FreePoolBlock(bufferHandle_);
}

void FileInputNode::Link() {
    SourceNode::Link();
    isConst_ = ended_;
    value_ = 0;
}

void FileInputNode::BeforeRun() {
    if (bufferHandle_ == 0 || ended_) {
        owner_.SetData(frameIndexSlot(), 0);
        return;
    }
    BlockPool& pool = owner_.pool();
    const std::uint32_t b = dataBase_;
    const std::uint32_t f = frameBytes_;
    // The file runs on with time whether or not anything read it: the block
    // starts where the samples run so far have moved the position.
    const std::uint64_t first = position48_ >> 16;
    if (first < firstFrame_ || first - firstFrame_ > haveFrames_) Restart(first);
    const std::uint32_t passed = static_cast<std::uint32_t>(first - firstFrame_);
    MoveBlock(pool.Region(), b + passed * f, pool.Region(), b, (haveFrames_ - passed) * f);
    haveFrames_ -= passed;
    firstFrame_ += passed;
    soundFrames_ = soundFrames_ > passed ? soundFrames_ - passed : 0;
    owner_.SetDataWord(readPosition_, static_cast<std::uint16_t>(position48_ & 0xFFFF));
    owner_.SetData(frameIndexSlot(), 0);

    // Frames this block reaches: up to the one under its end position, and
    // the next one for an interpolated read.
    const std::uint64_t advance =
        static_cast<std::uint64_t>(owner_.blockLength()) * static_cast<std::uint64_t>(Step());
    const std::uint64_t end = ((position48_ & 0xFFFF) + advance) >> 16;
    position48_ += advance;
    std::uint64_t need = end + 2;
    if (need > bufferFrames_) need = bufferFrames_;
    if (need > haveFrames_) {
        const std::uint32_t at = b + haveFrames_ * f;
        const std::uint32_t bytes = static_cast<std::uint32_t>(need - haveFrames_) * f;
        std::uint32_t count = bytes;
        if (position_ + count > dataEnd_) {
            count = static_cast<std::uint32_t>(dataEnd_ - position_);
            FillBlock(pool.Region(), at + count, bytes - count, Silence());
        }
        if (count > 0 && !pool.ReadToPool(stream_, at, count)) {
            FillBlock(pool.Region(), at, count, Silence());
        }
        position_ += count;
        if (count > 0) soundFrames_ = haveFrames_ + (count + f - 1) / f;
        haveFrames_ = static_cast<std::uint32_t>(need);
    }
    // Once every frame of the file is in and this block moves past the last
    // of them, only silence is left.
    if (position_ >= dataEnd_ && end >= soundFrames_) ended_ = true;
}

void FileInputNode::SkipSamples(std::int32_t delta) {
    if (ended_ || bufferHandle_ == 0) return;
    // Where playing the skipped samples would have left the position.
    const std::int64_t moved = std::int64_t{delta} * Step();
    if (moved < 0 && static_cast<std::uint64_t>(-moved) > position48_) {
        position48_ = 0;
    } else {
        position48_ = static_cast<std::uint64_t>(static_cast<std::int64_t>(position48_) + moved);
    }
}

ChannelSelectNode::ChannelSelectNode(CodeBuffer& owner, SourceNode* source, std::uint16_t channel)
    : SignalNode(owner), source_(source), channel_(channel) {}

void ChannelSelectNode::Link() {
    source_->AddUse();
    isConst_ = source_->isConst();
    value_ = source_->value();
}

void ChannelSelectNode::EmitValue() {
    source_->CountRead();
    source_->EmitChannelRead(channel_);
}

SampleChannelNode::SampleChannelNode(CodeBuffer& owner, SampleNode* sample, std::uint16_t channel)
    : ChannelSelectNode(owner, sample, channel) {}

void SampleChannelNode::EmitValue() {
    const SampleNode* sample = static_cast<const SampleNode*>(source_);
    source_->CountRead();
    Emitter& e = Emit();
    const Label outside = e.NewLabel();
    e.LoadImm(Reg::A, 0);
    e.LoadData(Reg::X, source_->frameIndexSlot());
    e.JumpIfImm(Cond::AboveEqual, Reg::X, static_cast<std::int32_t>(sample->endFrame()), outside);
    source_->EmitChannelRead(channel_, true);
    e.Bind(outside);
}

PitchNode::PitchNode(CodeBuffer& owner, float a, float b)
    : FrequencyNode(owner, b), rateRatio_(b != 0.0f ? double{a} / b : 0.0) {}

std::int32_t PitchNode::ValueFor(float frequency) const {
    const double rate = owner_.sampleRate();
    const double scale = rate > 0.0 ? 65536.0 * rateRatio_ / rate : 0.0;
    return RoundToInt32(double{frequency} * scale);
}

}  // namespace vard
