// The engine's pool of sample-sized memory: one contiguous, growable region
// that generated code reaches through 32-bit byte offsets. Nodes hold 16-bit
// handles; a block's offset never changes for its life, so code written with
// an offset stays valid when the region itself moves.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string_view>

#include "common/containers/record_array.h"

namespace vard {

// A block of raw bytes some transfer reads or writes (the pool, a device ring).
struct MemoryRegion {
    std::uint8_t* bytes = nullptr;
    std::uint32_t size = 0;
};

struct PoolBlockRecord {
    std::uint32_t offset;
    std::uint32_t size;
};

struct PoolOffsetCompare {
    int operator()(const PoolBlockRecord& a, const PoolBlockRecord& b) const {
        return a.offset < b.offset ? -1 : a.offset > b.offset ? 1 : 0;
    }
};

class BlockPool {
  public:
    // The pool never grows beyond this (offsets stay far from the 32-bit end).
    static constexpr std::uint32_t kMaxPoolSize = 0x40000000u;
    static constexpr std::uint32_t kGrowthSlack = 32768;

    BlockPool() = default;
    ~BlockPool() { ReleasePool(); }
    BlockPool(const BlockPool&) = delete;
    BlockPool& operator=(const BlockPool&) = delete;

    // Allocates the region with at least minimum bytes (0 when that fails)
    // and empties both lists.
    void InitPool(std::uint32_t minimum);
    // Frees the region and both lists; the pool is then empty.
    void ReleasePool();

    // A block of size bytes rounded up to 16; handle 0 and false on failure.
    bool AllocPoolBlock(std::uint32_t size, std::uint16_t& handle);
    // False when handle was 0; sets it to 0.
    bool FreePoolBlock(std::uint16_t& handle);
    // Offset of a live block (0 for an unknown handle).
    std::uint32_t BlockOffset(std::uint16_t handle) const;
    // Size of a live block (0 for an unknown or freed handle).
    std::uint32_t BlockSize(std::uint16_t handle) const;

    // A named wave table copied into a new block of size bytes; 0 for an
    // unknown name or a size beyond the table.
    std::uint16_t LoadTable(std::string_view name, std::uint32_t size);

    std::uint8_t* Bytes() { return memory_; }
    const std::uint8_t* Bytes() const { return memory_; }
    MemoryRegion Region() { return MemoryRegion{memory_, poolSize_}; }
    std::uint32_t poolSize() const { return poolSize_; }
    std::uint32_t highWater() const { return highWater_; }
    const common::RecordArray<PoolBlockRecord>& blockTable() const { return blockTable_; }
    const common::SortedRecordArray<PoolBlockRecord, PoolOffsetCompare>& freeList() const {
        return freeList_;
    }

    // Stream transfers between a file and the pool, in pieces that never
    // cross a 64 KiB boundary of the pool offset. False when the range lies
    // outside the pool or the stream failed.
    bool ReadToPool(std::FILE* stream, std::uint32_t offset, std::uint32_t count);
    bool WriteFromPool(std::FILE* stream, std::uint32_t offset, std::uint32_t count);

  private:
    bool GrowPool(std::uint32_t size);
    void Coalesce(std::size_t index);

    std::uint8_t* memory_ = nullptr;
    std::uint32_t poolSize_ = 0;
    std::uint32_t highWater_ = 0;
    common::RecordArray<PoolBlockRecord> blockTable_{16};
    common::SortedRecordArray<PoolBlockRecord, PoolOffsetCompare> freeList_{16};
};

// Block transfers between regions, each checked against the regions' bounds;
// false (and nothing changed) when a range does not fit.
// Overlap-safe copy.
bool MoveBlock(MemoryRegion source, std::uint32_t sourceOffset, MemoryRegion destination,
               std::uint32_t destinationOffset, std::uint32_t count);
// The 16-bit pattern repeated little-endian; a trailing odd byte gets its low
// byte.
bool FillBlock(MemoryRegion region, std::uint32_t offset, std::uint32_t count,
               std::uint16_t pattern);
// Every 16-bit word XORed with the pattern.
bool XorWords(MemoryRegion region, std::uint32_t offset, std::uint32_t wordCount,
              std::uint16_t pattern);

}  // namespace vard
