// Device nodes: the ring registered as a device region of the code buffer,
// the input's read position kept inside the ring by two compare-and-subtract
// steps, and the output's write position set to the next buffer before each
// block. Neither touches the pool.
#include "vard/engine/device_nodes.h"

#include <cstring>

#include "vard/engine/code_buffer.h"

namespace vard {

DeviceInputNode::DeviceInputNode(CodeBuffer& owner, DeviceRing& ring, std::uint8_t bytesPerSample,
                                 std::uint16_t channelCount, SignalNode* rate)
    // A device records 8-bit samples offset binary, 16-bit ones signed.
    : SourceNode(owner, bytesPerSample, channelCount, bytesPerSample == 1, rate),
      ring_(ring),
      region_(owner.AddRegion(ring.RingMemory(), ring.RingBytes() + DeviceRing::kSlackBytes)) {}

void DeviceInputNode::InitState() {
    // The ring starts at offset 0 of its region; reading starts at frame 0.
    dataBase_ = 0;
    if (region_ == kPoolRegion) owner_.SetError(kErrorNotEnoughMemory);
    if (readPosition_ != CodeBuffer::kNoData) {
        owner_.SetDataWord(readPosition_, 0);
        owner_.SetData(frameIndexSlot(), 0);
    }
}

void DeviceInputNode::EmitUpdate() {
    const std::uint32_t ringFrames = ring_.RingFrames();
    if (rate_ == nullptr || !rate_->isConst() || rate_->value() <= 0 || ringFrames == 0) return;
    Emitter& e = Emit();
    // Advancing by the rate modulo the whole ring changes nothing that is
    // read, and keeps one advance below one ring length, so the two steps
    // below always bring the position back inside the ring.
    const std::uint64_t ringSpan = std::uint64_t{ringFrames} << 16;
    const std::uint64_t step = static_cast<std::uint64_t>(rate_->value()) % ringSpan;
    const std::uint32_t wholeFrames = static_cast<std::uint32_t>(step >> 16);
    const std::uint32_t fraction = static_cast<std::uint32_t>(step & 0xFFFF);
    if (step <= 0xFFFFFFFFu && fraction != 0) {
        e.LoadImm(Reg::D, static_cast<std::int32_t>(static_cast<std::uint32_t>(step)));
        e.AddToData48(readPosition_, Reg::D);
    } else {
        if (wholeFrames != 0)
            e.AddToDataImm(frameIndexSlot(), static_cast<std::int32_t>(wholeFrames));
        if (fraction != 0) {
            e.LoadImm(Reg::D, static_cast<std::int32_t>(fraction));
            e.AddToData48(readPosition_, Reg::D);
        }
    }
    for (int i = 0; i < 2; ++i) {
        const Label inside = e.NewLabel();
        e.LoadData(Reg::X, frameIndexSlot());
        e.JumpIfImm(Cond::Below, Reg::X, static_cast<std::int32_t>(ringFrames), inside);
        e.AddImm(Reg::X, -static_cast<std::int32_t>(ringFrames));
        e.StoreData(frameIndexSlot(), Reg::X);
        e.Bind(inside);
    }
}

void DeviceInputNode::BeforeRun() {
    // The port may have laid its ring out again since the program was written.
    owner_.SetRegion(region_, ring_.RingMemory(), ring_.RingBytes() + DeviceRing::kSlackBytes);
}

std::uint32_t DeviceInputNode::ComputeCodeKey() const {
    return ring_.RingFrames();
}

void DeviceInputNode::EmitBufferPrefix() {
    Emit().SelectRegion(region_);
}

DeviceOutputNode::DeviceOutputNode(CodeBuffer& owner, DeviceRing& ring,
                                   std::vector<SignalNode*> inputs, std::uint8_t bytesPerSample)
    : SinkNode(owner, std::move(inputs), bytesPerSample, bytesPerSample == 1),
      ring_(ring),
      region_(owner.AddRegion(ring.RingMemory(), ring.RingBytes() + DeviceRing::kSlackBytes)) {}

void DeviceOutputNode::AllocState() {
    SinkNode::AllocState();
    bufferSlot_ = owner_.AllocData(4);
}

void DeviceOutputNode::InitState() {
    if (region_ == kPoolRegion) owner_.SetError(kErrorNotEnoughMemory);
    // A block longer than a device buffer would write past the ring.
    const std::uint64_t blockBytes =
        std::uint64_t{frameBytes_} * static_cast<std::uint64_t>(owner_.configuredBlockLength());
    fits_ = region_ != kPoolRegion && blockBytes <= ring_.BufferBytes() &&
            std::uint64_t{ring_.BufferBytes()} * 8 <= ring_.RingBytes();
}

void DeviceOutputNode::EmitUpdate() {
    if (fits_) SinkNode::EmitUpdate();
}

void DeviceOutputNode::BeforeRun() {
    owner_.SetRegion(region_, ring_.RingMemory(), ring_.RingBytes() + DeviceRing::kSlackBytes);
    if (bufferSlot_ == CodeBuffer::kNoData) return;
    const std::uint32_t start = std::uint32_t{ring_.CurrentBuffer() % 8u} * ring_.BufferBytes();
    owner_.SetData(bufferSlot_, static_cast<std::int32_t>(start));
    // The device plays whole buffers: a block shorter than one (the last of
    // a run of fixed length) leaves the rest silent rather than as it was
    // eight blocks ago.
    if (!fits_ || owner_.blockLength() <= 0) return;
    const std::uint64_t written =
        std::uint64_t{frameBytes_} * static_cast<std::uint64_t>(owner_.blockLength());
    if (written < ring_.BufferBytes())
        std::memset(ring_.RingMemory() + start + written, isUnsigned_ ? 0x80 : 0,
                    ring_.BufferBytes() - static_cast<std::uint32_t>(written));
}

void DeviceOutputNode::EmitBufferPrefix() {
    Emit().SelectRegion(region_);
}

const std::uint8_t* DeviceOutputNode::StoredFrames() const {
    if (!fits_ || bufferSlot_ == CodeBuffer::kNoData || owner_.blockLength() <= 0) return nullptr;
    const auto start = static_cast<std::uint32_t>(owner_.GetData(bufferSlot_));
    const std::uint64_t bytes =
        std::uint64_t{frameBytes_} * static_cast<std::uint64_t>(owner_.blockLength());
    if (start + bytes > ring_.RingBytes()) return nullptr;
    return ring_.RingMemory() + start;
}

}  // namespace vard
