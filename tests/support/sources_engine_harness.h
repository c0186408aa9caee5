// Test nodes for the sound-source tests: a node that, like the MIDI player,
// sits last in the list and acts on other nodes while a block is reset, and
// a helper that places raw bytes in a pool block.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "tests/support/engine_harness.h"

namespace vard::test {

// Calls action(block number) in its reset, after every earlier node's reset:
// the moment the MIDI player delivers timed gates and parameters.
class ScheduleNode : public SignalNode {
  public:
    ScheduleNode(CodeBuffer& owner, std::function<void(int)> action)
        : SignalNode(owner), action_(std::move(action)) {}
    void ResetForBlock() override {
        ResetCounts();
        action_(block_++);
    }
    void EmitValue() override { Emit().LoadImm(Reg::A, 0); }

  private:
    std::function<void(int)> action_;
    int block_ = 0;
};

// A pool block holding bytes; its handle.
inline std::uint16_t PoolBytes(BlockPool& pool, const std::vector<std::uint8_t>& bytes,
                               std::uint32_t padding = 16) {
    std::uint16_t handle = 0;
    if (!pool.AllocPoolBlock(static_cast<std::uint32_t>(bytes.size()) + padding, handle)) return 0;
    std::uint8_t* p = pool.Bytes() + pool.BlockOffset(handle);
    for (std::size_t i = 0; i < bytes.size() + padding; ++i) p[i] = i < bytes.size() ? bytes[i] : 0;
    return handle;
}

// 16-bit little-endian samples as bytes.
inline std::vector<std::uint8_t> Words(const std::vector<std::int16_t>& samples) {
    std::vector<std::uint8_t> out;
    for (std::int16_t s : samples) {
        out.push_back(static_cast<std::uint8_t>(s & 0xFF));
        out.push_back(static_cast<std::uint8_t>((s >> 8) & 0xFF));
    }
    return out;
}

}  // namespace vard::test
