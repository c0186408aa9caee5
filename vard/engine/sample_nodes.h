// Nodes that play stored sound: a sample held whole in the pool and started
// and stopped by note events, a sound file streamed block by block, the
// per-channel readers that indexing creates, and the playback-rate node. A
// source has several channels; the language only ever sees one channel of it.
#pragma once

#include <cstdint>
#include <cstdio>

#include "vard/engine/frequency_node.h"
#include "vard/engine/signal_node.h"

namespace vard {

// Interleaved frames read at a position that advances by a rate per sample
// (16 fraction bits: 65536 = one frame per sample). The position is a 16-bit
// fraction followed by a 32-bit frame index in a 6-byte data field.
class SourceNode : public SignalNode {
  public:
    SourceNode(CodeBuffer& owner, std::uint8_t bytesPerSample, std::uint16_t channelCount,
               bool isUnsigned, SignalNode* rate);

    void AllocState() override;
    void Link() override;
    void EmitUpdate() override;  // the position advance
    // A source is never a value itself; only its channels are.
    void EmitValue() override;

    // Code that leaves channel's sample at the current position in A: a
    // plain read, or for 8-bit data in high quality at a rate other than
    // exactly one frame per sample, a read interpolated between two frames.
    // frameLoaded: X already holds the frame index.
    void EmitChannelRead(std::uint16_t channel, bool frameLoaded = false);
    // One more read of the source in this sample, so its position advances.
    void CountRead() { ++emitCount_; }

    std::uint16_t readPosition() const { return readPosition_; }
    std::uint16_t frameIndexSlot() const { return static_cast<std::uint16_t>(readPosition_ + 2); }
    std::uint16_t channelCount() const { return channelCount_; }
    std::uint8_t bytesPerSample() const { return bytesPerSample_; }
    std::uint32_t frameBytes() const { return frameBytes_; }
    SignalNode* rate() const { return rate_; }

  protected:
    // Frame index times frame size in X, as a byte offset from dataBase.
    void EmitFrameOffset();
    // The position advance; true when it leaves the new frame index in X.
    bool EmitAdvance();

    std::uint16_t readPosition_ = 0;
    SignalNode* rate_;
    std::uint32_t dataBase_ = 0;
    std::uint8_t bytesPerSample_;
    std::uint16_t channelCount_;
    std::uint32_t frameBytes_;
    bool isUnsigned_;
};

// A sound loaded into a pool block, silent until a note opens it. The block
// holds frameCount frames and at least one further zero frame, so reads one
// frame ahead stay inside it.
class SampleNode : public SourceNode {
  public:
    // Frame index of a stopped sample: far past any sample's end and never
    // reached by playing.
    static constexpr std::uint32_t kStopped = 0xC0000000u;

    SampleNode(CodeBuffer& owner, std::uint8_t bytesPerSample, std::uint16_t channelCount,
               SignalNode* rate, std::uint16_t dataHandle, std::int32_t frameCount,
               std::int32_t loopFrame);

    void ResetForBlock() override;
    void InitState() override;
    void EmitUpdate() override;
    bool GateAt(bool on, std::int32_t time) override;

    // Reads at frame indexes at or past this give 0.
    std::uint32_t endFrame() const;
    std::int32_t frameCount() const { return frameCount_; }
    std::int32_t loopFrame() const { return loopFrame_; }

  private:
    std::uint16_t dataHandle_;
    std::int32_t frameCount_;
    std::int32_t loopFrame_;
};

// A sound file consumed at its own rate while the program runs, whether or
// not anything reads it. The pool buffer holds a window of the file's frames,
// preceded by one silent frame before the file's first: before every block
// the frames the position has passed are dropped from its front and the
// frames the block will reach are read behind the rest. The position keeps
// its fraction from block to block, so the file plays at the same speed
// whatever the block length. Only
// the bytes from dataStart for dataLength bytes are played; once the last of
// them has sounded the node is constant 0. Owns the stream.
class FileInputNode : public SourceNode {
  public:
    FileInputNode(CodeBuffer& owner, std::FILE* stream, std::uint64_t dataStart,
                  std::uint64_t dataLength, float fileRate, std::uint8_t bytesPerSample,
                  std::uint16_t channelCount, bool isUnsigned);
    ~FileInputNode() override;

    void AllocBuffers() override;
    void InitState() override;
    void FreeBuffers() override;
    void Link() override;
    void BeforeRun() override;
    void SkipSamples(std::int32_t delta) override;

    bool ended() const { return ended_; }
    std::uint64_t position() const { return position_; }

  private:
    // The position's advance per sample (16 fraction bits); 0 for none.
    std::int64_t Step() const;
    // The fill pattern of silent frames in this file's format.
    std::uint16_t Silence() const;
    // Empties the window so that it starts at frame `first` of the file
    // (frame 0 is the silent frame before the file's first).
    void Restart(std::uint64_t first);

    std::FILE* stream_;
    std::uint64_t dataStart_;
    std::uint64_t dataEnd_;
    std::uint64_t position_;  // next byte of the file to read
    float fileRate_;
    std::uint16_t bufferHandle_ = 0;
    std::uint32_t bufferBytes_ = 0;
    std::uint32_t bufferFrames_ = 0;
    // The read position at the start of the next block, in frames with 16
    // fraction bits (frame 0 is the silent frame).
    std::uint64_t position48_ = 0;
    std::uint64_t firstFrame_ = 0;   // the window's first frame
    std::uint32_t haveFrames_ = 0;   // frames of the window in the buffer
    std::uint32_t soundFrames_ = 0;  // of these, up to the last one of the file
    bool ended_ = false;
};

// Channel channel (0-based) of a source.
class ChannelSelectNode : public SignalNode {
  public:
    ChannelSelectNode(CodeBuffer& owner, SourceNode* source, std::uint16_t channel);

    void Link() override;
    void EmitValue() override;

  protected:
    SourceNode* source_;
    std::uint16_t channel_;
};

// A channel of a sample: 0 wherever the position is outside the sample.
class SampleChannelNode : public ChannelSelectNode {
  public:
    SampleChannelNode(CodeBuffer& owner, SampleNode* sample, std::uint16_t channel);

    void EmitValue() override;
};

// A playback rate: f × 65536 × a / (b × sample rate), rounded, for the
// current frequency f (initially b). A sound recorded at a frames per second
// whose natural frequency is b plays at frequency f. b must not be 0.
class PitchNode : public FrequencyNode {
  public:
    PitchNode(CodeBuffer& owner, float a, float b);

  protected:
    std::int32_t ValueFor(float frequency) const override;

  private:
    double rateRatio_;
};

}  // namespace vard
