// The signal nodes bound to a sound device's ring of eight buffers. The
// generated code reaches the ring directly as a device region of the emission
// interface: the input node reads it as its sample memory, the output node
// writes each block into the buffer the port hands over next.
#pragma once

#include <cstdint>
#include <vector>

#include "vard/engine/backend/emitter.h"
#include "vard/engine/sample_nodes.h"
#include "vard/engine/sink_nodes.h"

namespace vard {

// What a device node needs of its port. The memory holds ringBytes bytes of
// eight equal buffers and 256 bytes more, and stays at one address while the
// program may run.
class DeviceRing {
  public:
    static constexpr std::uint32_t kSlackBytes = 256;

    virtual ~DeviceRing() = default;
    virtual std::uint8_t* RingMemory() = 0;
    virtual std::uint32_t RingBytes() const = 0;
    virtual std::uint32_t RingFrames() const = 0;
    virtual std::uint32_t BufferBytes() const = 0;
    // Index 0..7 of the buffer the port exchanges next.
    virtual std::uint8_t CurrentBuffer() const = 0;
};

// A recording device as a multi-channel source: the ring is its sample
// memory, read continuously and wrapped at its end. rate is the playback rate
// node for the device rate (one frame of the device per device-rate tick).
class DeviceInputNode : public SourceNode {
  public:
    DeviceInputNode(CodeBuffer& owner, DeviceRing& ring, std::uint8_t bytesPerSample,
                    std::uint16_t channelCount, SignalNode* rate);

    void InitState() override;
    void EmitUpdate() override;
    void BeforeRun() override;
    void EmitBufferPrefix() override;
    // The ring's length is part of the position's wrap in the code.
    std::uint32_t ComputeCodeKey() const override;

    RegionId region() const { return region_; }

  private:
    DeviceRing& ring_;
    RegionId region_;
};

// A playback device as a sink: each block goes into the buffer the port
// hands to the device next. 8-bit samples are written unsigned.
class DeviceOutputNode : public SinkNode {
  public:
    DeviceOutputNode(CodeBuffer& owner, DeviceRing& ring, std::vector<SignalNode*> inputs,
                     std::uint8_t bytesPerSample);

    void AllocState() override;
    void InitState() override;
    void EmitUpdate() override;
    void BeforeRun() override;
    void EmitBufferPrefix() override;
    const std::uint8_t* StoredFrames() const override;

    RegionId region() const { return region_; }
    std::uint16_t writePositionSlot() const { return bufferSlot_; }

  private:
    DeviceRing& ring_;
    RegionId region_;
    bool fits_ = false;  // one block fits in one buffer of the ring
};

}  // namespace vard
