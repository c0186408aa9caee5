// The pool of sample-sized memory blocks: best-fit allocation from a sorted
// free list, growth of the one region with slack, and the bounds-checked
// block transfers nodes use between blocks.
#include "vard/engine/block_pool.h"

#include <cstdlib>
#include <cstring>

namespace vard {

namespace {

// A range fits when offset plus count is at most the region size, summed in 64 bits so it cannot
// wrap; a non-empty range in a region without bytes never fits. Example: size 100, offset 96 fits
// a count of 4 (96 + 4 = 100) but not 5.
bool RangeFits(const MemoryRegion& region, std::uint32_t offset, std::uint64_t count) {
    if (count > 0 && region.bytes == nullptr) return false;
    return std::uint64_t{offset} + count <= region.size;
}

// Stream transfers go in pieces of at most 32768 bytes that never cross a
// 64 KiB boundary of the pool offset; transfer answers whether a piece
// went through whole.
template <typename Transfer>
bool InPieces(std::uint8_t* memory, std::uint32_t offset, std::uint32_t count, Transfer transfer) {
    // Example: offset 0xFFF0, count 40000 gives pieces of 16 (up to the boundary), 32768 (the
    // cap), then 7216. The first short piece stops the loop, so earlier pieces may already have
    // gone through.
    while (count > 0) {
        std::uint32_t piece = count;
        const std::uint32_t toBoundary = 65536u - (offset & 0xFFFFu);
        if (piece > toBoundary) piece = toBoundary;
        if (piece > 32768u) piece = 32768u;
        if (!transfer(memory + offset, piece)) return false;
        offset += piece;
        count -= piece;
    }
    return true;
}

}  // namespace

// Any earlier pool is freed first. At least one byte is allocated so a minimum of 0 still gets
// memory; if allocation fails the size stays 0, and GrowPool then refuses to grow.
void BlockPool::InitPool(std::uint32_t minimum) {
    ReleasePool();
    if (minimum > kMaxPoolSize) minimum = kMaxPoolSize;
    memory_ = static_cast<std::uint8_t*>(std::calloc(minimum == 0 ? 1 : minimum, 1));
    poolSize_ = memory_ != nullptr ? minimum : 0;
}

void BlockPool::ReleasePool() {
    std::free(memory_);
    memory_ = nullptr;
    poolSize_ = 0;
    highWater_ = 0;
    blockTable_.Clear();
    freeList_.Clear();
}

// The test is strict, so after success highWater_ + size is always below poolSize_. Example:
// highWater_ 1000, size 48, pool 1024 gives need 1048, so the pool becomes 1048 + kGrowthSlack
// bytes, with the new bytes zeroed.
bool BlockPool::GrowPool(std::uint32_t size) {
    std::uint64_t need = std::uint64_t{highWater_} + size;
    if (need < poolSize_) return true;
    std::uint64_t wanted = need + kGrowthSlack;
    if (wanted > kMaxPoolSize || memory_ == nullptr) return false;
    void* grown = std::realloc(memory_, static_cast<std::size_t>(wanted));
    if (grown == nullptr) return false;
    memory_ = static_cast<std::uint8_t*>(grown);
    std::memset(memory_ + poolSize_, 0, static_cast<std::size_t>(wanted - poolSize_));
    poolSize_ = static_cast<std::uint32_t>(wanted);
    return true;
}

// Sizes round up to a multiple of 16: 17 becomes 32.
bool BlockPool::AllocPoolBlock(std::uint32_t size, std::uint16_t& handle) {
    handle = 0;
    if (size > kMaxPoolSize) return false;
    // A block always has room; a request of 0 gets the smallest block.
    size = size == 0 ? 16u : (size + 15u) & ~15u;

    // Best fit: the smallest entry that holds the request, first in offset
    // order among equals.
    std::size_t best = freeList_.Count();
    // Strict less-than keeps the earliest of equal sizes, and the free list is kept in offset
    // order by InsertSorted.
    for (std::size_t i = 0; i < freeList_.Count(); ++i) {
        const PoolBlockRecord& entry = freeList_[i];
        if (entry.size >= size &&
            (best == freeList_.Count() || entry.size < freeList_[best].size)) {
            best = i;
        }
    }

    // A slot of size 0 is unused and is reused first. Handles are index + 1, so 0 means no block
    // and at most 65534 slots exist.
    std::size_t index = 0;
    while (index < blockTable_.Count() && blockTable_[index].size != 0) ++index;
    if (index >= 65535) return false;

    PoolBlockRecord block{};
    if (best == freeList_.Count()) {
        // GrowPool's result is not used; the next line repeats its strict test on the pool as it
        // now stands.
        GrowPool(size);
        if (std::uint64_t{highWater_} + size >= poolSize_) return false;
        block = PoolBlockRecord{highWater_, size};
        highWater_ += size;
    } else {
        // The block is cut from the front of the entry, so the remainder keeps the list in offset
        // order.
        PoolBlockRecord& entry = freeList_[best];
        block = PoolBlockRecord{entry.offset, size};
        entry.offset += size;
        entry.size -= size;
        // An emptied entry would never fit again; drop it.
        if (entry.size == 0) freeList_.DeleteAt(best);
    }

    if (index == blockTable_.Count()) {
        blockTable_.Append(block);
    } else {
        blockTable_[index] = block;
    }
    handle = static_cast<std::uint16_t>(index + 1);
    return true;
}

// The caller's handle is cleared in every case; a stale or already freed handle returns true with
// nothing changed, and only 0 returns false.
bool BlockPool::FreePoolBlock(std::uint16_t& handle) {
    if (handle == 0) return false;
    std::size_t index = handle - 1u;
    handle = 0;
    if (index >= blockTable_.Count() || blockTable_[index].size == 0) return true;
    PoolBlockRecord block = blockTable_[index];
    blockTable_[index].size = 0;
    std::size_t at = freeList_.InsertSorted(block);
    Coalesce(at);
    return true;
}

// Neighbours whose ranges touch merge into one run. A run that ends at highWater_ goes back to the
// unused tail instead of the list. Example: entries {0,16} and {32,16}, freeing {16,16} with
// highWater_ 48 sets highWater_ to 0 and deletes all three entries.
void BlockPool::Coalesce(std::size_t index) {
    PoolBlockRecord r = freeList_[index];
    std::size_t first = index;
    std::size_t last = index;
    while (first > 0) {
        const PoolBlockRecord& previous = freeList_[first - 1];
        if (std::uint64_t{previous.offset} + previous.size != r.offset) break;
        r = PoolBlockRecord{previous.offset, previous.size + r.size};
        --first;
    }
    while (last + 1 < freeList_.Count()) {
        const PoolBlockRecord& next = freeList_[last + 1];
        if (std::uint64_t{r.offset} + r.size != next.offset) break;
        r.size += next.size;
        ++last;
    }
    std::size_t removeFrom = first;
    if (std::uint64_t{r.offset} + r.size == highWater_) {
        highWater_ = r.offset;
    } else {
        freeList_[first] = r;
        removeFrom = first + 1;
    }
    // Deleting from the highest index down keeps the lower indices valid.
    for (std::size_t i = last + 1; i-- > removeFrom;) freeList_.DeleteAt(i);
}

// Handle 0 or one past the table gives 0; a freed slot still reports its old offset.
std::uint32_t BlockPool::BlockOffset(std::uint16_t handle) const {
    if (handle == 0 || handle > blockTable_.Count()) return 0;
    return blockTable_[handle - 1u].offset;
}

std::uint32_t BlockPool::BlockSize(std::uint16_t handle) const {
    if (handle == 0 || handle > blockTable_.Count()) return 0;
    return blockTable_[handle - 1u].size;
}

// A short read returns false, but pieces read before it stay in the pool.
bool BlockPool::ReadToPool(std::FILE* stream, std::uint32_t offset, std::uint32_t count) {
    if (stream == nullptr || !RangeFits(Region(), offset, count)) return false;
    return InPieces(memory_, offset, count, [stream](std::uint8_t* at, std::uint32_t piece) {
        return std::fread(at, 1, piece, stream) == piece;
    });
}

bool BlockPool::WriteFromPool(std::FILE* stream, std::uint32_t offset, std::uint32_t count) {
    if (stream == nullptr || !RangeFits(Region(), offset, count)) return false;
    return InPieces(memory_, offset, count, [stream](std::uint8_t* at, std::uint32_t piece) {
        return std::fwrite(at, 1, piece, stream) == piece;
    });
}

// memmove makes overlapping ranges in the same region copy correctly.
bool MoveBlock(MemoryRegion source, std::uint32_t sourceOffset, MemoryRegion destination,
               std::uint32_t destinationOffset, std::uint32_t count) {
    if (!RangeFits(source, sourceOffset, count) ||
        !RangeFits(destination, destinationOffset, count)) {
        return false;
    }
    if (count > 0)
        std::memmove(destination.bytes + destinationOffset, source.bytes + sourceOffset, count);
    return true;
}

bool FillBlock(MemoryRegion region, std::uint32_t offset, std::uint32_t count,
               std::uint16_t pattern) {
    if (!RangeFits(region, offset, count)) return false;
    std::uint8_t* p = region.bytes + offset;
    const std::uint8_t low = static_cast<std::uint8_t>(pattern & 0xFF);
    const std::uint8_t high = static_cast<std::uint8_t>(pattern >> 8);
    // Even positions from offset take the low byte, so pattern 0x1234 over 3 bytes writes 34 12
    // 34.
    for (std::uint32_t i = 0; i < count; ++i) p[i] = (i & 1u) == 0 ? low : high;
    return true;
}

bool XorWords(MemoryRegion region, std::uint32_t offset, std::uint32_t wordCount,
              std::uint16_t pattern) {
    // The byte count is doubled in 64 bits so a huge wordCount cannot wrap the range check.
    if (!RangeFits(region, offset, std::uint64_t{wordCount} * 2)) return false;
    std::uint8_t* p = region.bytes + offset;
    for (std::uint32_t i = 0; i < wordCount; ++i) {
        p[2 * i] ^= static_cast<std::uint8_t>(pattern & 0xFF);
        p[2 * i + 1] ^= static_cast<std::uint8_t>(pattern >> 8);
    }
    return true;
}

}  // namespace vard
