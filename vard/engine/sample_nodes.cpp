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
    if (rate_ == nullptr) return;
    Emitter& e = Emit();
    if (rate_->isConst()) {
        const std::int32_t v = rate_->value();
        if (v <= 0) return;
        if (v % kOneFramePerSample == 0) {
            e.AddToDataImm(frameIndexSlot(), v / kOneFramePerSample);
        } else {
            e.LoadImm(Reg::A, v);
            e.AddToData48(readPosition_, Reg::A);
        }
        return;
    }
    rate_->EmitLoad();
    e.AddToData48(readPosition_, Reg::A);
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
    SourceNode::ResetForBlock();
    const std::uint32_t frame = static_cast<std::uint32_t>(owner_.GetData(frameIndexSlot()));
    isConst_ = frame >= endFrame();
    value_ = 0;
}

void SampleNode::InitState() {
    dataBase_ = owner_.pool().BlockOffset(dataHandle_);
    GateAt(false, 0);
}

void SampleNode::EmitUpdate() {
    SourceNode::EmitUpdate();
    Emitter& e = Emit();
    const std::int64_t wrapAt = std::int64_t{frameCount_} - frameBytes_;
    const std::int32_t bound = wrapAt > 0 ? static_cast<std::int32_t>(wrapAt) : 0;
    const Label done = e.NewLabel();
    e.LoadData(Reg::X, frameIndexSlot());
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

std::uint64_t FileInputNode::FramesFor(double samples) const {
    const double rate = owner_.sampleRate();
    if (!(rate > 0.0) || samples <= 0.0) return 0;
    const double frames = std::floor(samples * fileRate_ / rate);
    if (!(frames > 0.0)) return 0;
    // Beyond any pool, but still more than the reads of the block reach.
    return frames < 1e12 ? static_cast<std::uint64_t>(frames) : std::uint64_t{1000000000000};
}

std::uint16_t FileInputNode::Silence() const {
    // Offset-binary data is silent at its midpoint, not at zero bytes.
    if (!isUnsigned_) return 0;
    return bytesPerSample_ == 1 ? 0x8080 : 0x8000;
}

void FileInputNode::AllocBuffers() {
    const double length = owner_.configuredBlockLength();
    // Two frames beyond one block's share (the carry frame and the frame a
    // partial position reaches), and one more per 65536 samples for the
    // rounding of the rate.
    const std::uint64_t frames =
        FramesFor(length) + 3 + static_cast<std::uint64_t>(length > 0 ? length / 65536.0 : 0.0);
    const std::uint64_t bytes = frames * frameBytes_;
    if (bytes > BlockPool::kMaxPoolSize) {
        owner_.SetError(kErrorNotEnoughMemory);
        return;
    }
    bufferBytes_ = static_cast<std::uint32_t>(bytes);
    bufferHandle_ = owner_.AllocBlock(bufferBytes_);
}

void FileInputNode::InitState() {
    owner_.SetDataWord(readPosition_, 0);
    owner_.SetData(frameIndexSlot(), 0);
    BlockPool& pool = owner_.pool();
    dataBase_ = pool.BlockOffset(bufferHandle_);
    if (bufferHandle_ != 0) FillBlock(pool.Region(), dataBase_, bufferBytes_, Silence());
    carry_ = 0;
    ended_ = false;
    position_ = dataStart_;
    if (stream_ != nullptr) std::fseek(stream_, static_cast<long>(dataStart_), SEEK_SET);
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
    owner_.SetData(frameIndexSlot(), 0);
    if (bufferHandle_ == 0 || ended_) return;
    BlockPool& pool = owner_.pool();
    const std::uint32_t b = dataBase_;
    // The last frame of the previous block becomes frame 0.
    MoveBlock(pool.Region(), b + carry_, pool.Region(), b, frameBytes_);
    if (position_ >= dataEnd_) {
        // The data ended exactly with the last block: its last frame still
        // sounds at the start of this one, then silence.
        FillBlock(pool.Region(), b + frameBytes_, bufferBytes_ - frameBytes_, Silence());
        ended_ = true;
        return;
    }
    const std::uint32_t n =
        static_cast<std::uint32_t>(FramesFor(owner_.blockLength()) * frameBytes_);
    std::uint32_t count = n;
    if (position_ + n > dataEnd_) {
        // A short read: the block's tail is silent, and so is the frame
        // carried into the next block, so the file has ended.
        FillBlock(pool.Region(), b + frameBytes_, n, Silence());
        count = static_cast<std::uint32_t>(dataEnd_ - position_);
        ended_ = true;
    }
    if (count > 0 && !pool.ReadToPool(stream_, b + frameBytes_, count)) {
        FillBlock(pool.Region(), b + frameBytes_, count, Silence());
    }
    position_ += count;
    carry_ = n;
}

void FileInputNode::SkipSamples(std::int32_t delta) {
    if (position_ >= dataEnd_ || ended_ || stream_ == nullptr) return;
    const double rate = owner_.sampleRate();
    if (!(rate > 0.0)) return;
    const double frames = std::trunc(static_cast<double>(delta) * fileRate_ / rate);
    double target = static_cast<double>(position_) + frames * frameBytes_;
    if (target < static_cast<double>(dataStart_)) target = static_cast<double>(dataStart_);
    if (target > static_cast<double>(dataEnd_)) target = static_cast<double>(dataEnd_);
    position_ = static_cast<std::uint64_t>(target);
    std::fseek(stream_, static_cast<long>(position_), SEEK_SET);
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
