// Where samples leave the graph: each sample a sink takes one value per
// channel, saturates it to 16 bits when clipping is on, converts it to the
// output format and stores it in a buffer consumed after the block. Sinks are
// the roots of code generation. OutFileNode writes its buffer to a file.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "vard/engine/signal_node.h"
#include "vard/engine/sound_writer.h"

namespace vard {

// Emits the 16-bit saturation of A when the owner's ClipOutput flag is set;
// afterwards only the low 16 bits of A are meaningful.
void EmitClip(CodeBuffer& owner);

// What left one channel of a sink over the run so far: the largest
// magnitude before clipping (one's complement, so -32768 counts as 32767),
// and how many samples lay outside 16 bits (clipped, or wrapped with
// -noclip).
struct ChannelLevel {
    std::uint32_t peak = 0;
    std::uint64_t outOfRange = 0;
};

class SinkNode : public SignalNode {
  public:
    // inputs: one per channel in frame order; frameBytes must come out as 1,
    // 2, 4 or 8.
    SinkNode(CodeBuffer& owner, std::vector<SignalNode*> inputs, std::uint8_t bytesPerSample,
             bool isUnsigned);

    const std::vector<SignalNode*>& inputs() const { return inputs_; }
    std::uint16_t frameBytes() const { return frameBytes_; }
    std::uint8_t bytesPerSample() const { return bytesPerSample_; }

    void AllocState() override;
    void ResetForBlock() override;
    void Link() override;
    void EmitUpdate() override { EmitValue(); }
    void EmitValue() override;
    void AfterRun() override;
    void EmitBufferPrefix() override;

    // Where this block's frames were stored, frameBytes() × blockLength()
    // bytes; null when they were not (no buffer, or a frame that cannot be
    // stored). Read after the run for the levels of 16-bit sinks.
    virtual const std::uint8_t* StoredFrames() const;

    // Levels per channel, brought up to date after every block.
    const std::vector<ChannelLevel>& levels() const { return levels_; }
    // The name the level report gives the sink (a file or a device).
    const std::string& reportName() const { return reportName_; }
    void SetReportName(std::string name) { reportName_ = std::move(name); }
    // Off: the sink keeps no levels and emits no code for them (levels()
    // stays at zero). Set before the program is prepared.
    void SetMetered(bool metered) { metered_ = metered; }

  protected:
    std::vector<SignalNode*> inputs_;
    std::uint32_t bufferBase_ = 0;
    // Data word holding the buffer's byte offset in its memory; 0 means the
    // buffer starts at bufferBase in the pool.
    std::uint16_t bufferSlot_ = 0;
    std::uint16_t frameBytes_;
    std::uint8_t bytesPerSample_;
    bool isUnsigned_;

  private:
    bool Metered(std::size_t channel) const;
    // 16-bit signed frames are measured after the block from the buffer;
    // the generated code then only sees the samples outside 16 bits.
    bool MeasuredFromBuffer() const;
    void EmitLevelAndClip(std::size_t channel);
    void MeasureStoredFrames();

    // Data words per channel, for the current block: the largest and the
    // smallest sample that fit in 16 bits (offset by 32768; unused when
    // measured from the buffer), the largest magnitude of those that did
    // not, and how many did not.
    std::vector<std::uint16_t> highSlots_;
    std::vector<std::uint16_t> lowSlots_;
    std::vector<std::uint16_t> peakSlots_;
    std::vector<std::uint16_t> rangeSlots_;
    std::vector<ChannelLevel> levels_;
    std::string reportName_;
    bool metered_ = true;
};

// Headerless PCM (8-bit two's complement or 16-bit little-endian), one block
// handed to the writer after every run. With writeWav the file starts with a
// RIFF WAVE header that matches the data after every batch the writer
// writes. The node owns the writer; a failed write is reported to the owner.
class OutFileNode : public SinkNode {
  public:
    OutFileNode(CodeBuffer& owner, std::unique_ptr<SoundWriter> writer,
                std::vector<SignalNode*> inputs, std::uint8_t bytesPerSample,
                bool writeWav = false);

    void AllocBuffers() override;
    void InitState() override;
    void FreeBuffers() override;
    void AfterRun() override;

    std::uint64_t bytesWritten() const { return writer_ ? writer_->dataBytes() : 0; }
    SoundWriter* writer() { return writer_.get(); }

  private:
    std::unique_ptr<SoundWriter> writer_;
    std::uint16_t bufferHandle_ = 0;
    bool writeWav_;
};

}  // namespace vard
