// The pool: best fit, coalescing, the high-water mark, handle reuse, growth
// that keeps offsets, bounds-checked transfers and wave tables copied in.
#include "vard/engine/block_pool.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <utility>
#include <vector>

#include "tables/wave_tables.h"

namespace vard {
namespace {

// Wraps a pool started at 4096 bytes. Alloc reports a refused size as a test failure rather than
// only returning handle 0, and FreeEntries gives the free list as (offset, size) pairs in list
// order.
struct Pool {
    Pool() { pool.InitPool(4096); }
    std::uint16_t Alloc(std::uint32_t size) {
        std::uint16_t h = 0;
        EXPECT_TRUE(pool.AllocPoolBlock(size, h)) << size;
        return h;
    }
    using Entries = std::vector<std::pair<std::uint32_t, std::uint32_t>>;
    Entries FreeEntries() const {
        Entries out;
        for (const PoolBlockRecord& r : pool.freeList()) out.emplace_back(r.offset, r.size);
        return out;
    }
    BlockPool pool;
};

TEST(BlockPool, BestFitReusesAFreedPlaceAndLeavesTheRest) {
    Pool p;
    // Sizes are rounded up to a multiple of 16, so 100 takes 112 bytes. b and c land at 112 and
    // 224, and the high-water mark ends at 3 × 112 = 336.
    const std::uint16_t a = p.Alloc(100);  // 112 bytes
    std::uint16_t b = p.Alloc(100);
    const std::uint16_t c = p.Alloc(100);
    EXPECT_EQ(p.pool.BlockOffset(a), 0u);
    EXPECT_EQ(p.pool.BlockOffset(b), 112u);
    EXPECT_EQ(p.pool.BlockOffset(c), 224u);
    EXPECT_EQ(p.pool.highWater(), 336u);
    ASSERT_TRUE(p.pool.FreePoolBlock(b));
    // A successful free clears the caller's handle to 0.
    EXPECT_EQ(b, 0);
    const std::uint16_t d = p.Alloc(50);  // 64 bytes in B's place
    EXPECT_EQ(p.pool.BlockOffset(d), 112u);
    // The 64 bytes taken from b's 112-byte hole leave 48 bytes at 112 + 64 = 176. Because c still
    // sits above, the rest stays on the free list.
    EXPECT_EQ(p.FreeEntries(), (Pool::Entries{{176, 48}}));
}

TEST(BlockPool, BestFitTakesTheSmallestHoleThatHolds) {
    Pool p;
    std::uint16_t big = p.Alloc(256);
    p.Alloc(16);
    std::uint16_t small = p.Alloc(64);
    p.Alloc(16);
    p.pool.FreePoolBlock(big);
    p.pool.FreePoolBlock(small);
    // The layout is big 256 bytes at 0, a 16 at 256, small 64 at 272 and a 16 at 336. A 48-byte
    // request takes the 64-byte hole at 272, although the 256-byte hole comes first. A 200-byte
    // request, rounded to 208, then fits only at 0.
    EXPECT_EQ(p.pool.BlockOffset(p.Alloc(48)), 272u) << "the 64-byte hole, not the first one";
    EXPECT_EQ(p.pool.BlockOffset(p.Alloc(200)), 0u);
}

TEST(BlockPool, FreeingMergesNeighboursAndLowersTheHighWaterMark) {
    Pool p;
    std::uint16_t a = p.Alloc(16);
    std::uint16_t b = p.Alloc(32);
    std::uint16_t c = p.Alloc(48);
    p.Alloc(16);  // keeps a, b, c below the high-water mark
    p.pool.FreePoolBlock(a);
    p.pool.FreePoolBlock(c);
    // a covers 0..16, b 16..48 and c 48..96, so freeing a and c leaves two separate entries.
    EXPECT_EQ(p.FreeEntries(), (Pool::Entries{{0, 16}, {48, 48}}));
    p.pool.FreePoolBlock(b);  // joins both neighbours
    EXPECT_EQ(p.FreeEntries(), (Pool::Entries{{0, 96}}));

    Pool q;
    q.Alloc(16);
    std::uint16_t top = q.Alloc(32);
    std::uint16_t below = q.Alloc(32);
    std::uint16_t last = q.Alloc(32);
    q.pool.FreePoolBlock(below);
    q.pool.FreePoolBlock(last);  // the top block and its free neighbour leave the list
    // The layout is 16 at 0, top at 16, below at 48 and last at 80. Freeing last merges it with
    // the free block at 48. The merged block ends at the mark, so it leaves the list and the mark
    // falls to 48.
    EXPECT_EQ(q.pool.highWater(), 48u);
    EXPECT_TRUE(q.FreeEntries().empty());
    // top now ends at the mark, so freeing it lowers the mark to 16 and adds no list entry.
    q.pool.FreePoolBlock(top);
    EXPECT_EQ(q.pool.highWater(), 16u);
}

TEST(BlockPool, HandlesOfFreedBlocksAreReusedLowestFirst) {
    Pool p;
    std::uint16_t h[4];
    for (std::uint16_t& x : h) x = p.Alloc(16);
    // Handles count up from 1, and 0 means no block, so freeing handle 0 is refused (see below).
    EXPECT_EQ(h[0], 1);
    EXPECT_EQ(h[3], 4);
    std::uint16_t third = h[2], second = h[1];
    p.pool.FreePoolBlock(third);
    p.pool.FreePoolBlock(second);
    // Handles 3 and 2, freed in that order, return lowest first as 2 then 3. Only after that does
    // a new handle 5 appear.
    EXPECT_EQ(p.Alloc(16), 2);
    EXPECT_EQ(p.Alloc(16), 3);
    EXPECT_EQ(p.Alloc(16), 5);
    std::uint16_t zero = 0;
    EXPECT_FALSE(p.pool.FreePoolBlock(zero));
}

TEST(BlockPool, GrowthKeepsOffsetsAndContents) {
    Pool p;
    const std::uint16_t first = p.Alloc(1000);
    // The last byte of the first block serves as a marker, to show that growing the pool carries
    // its contents along.
    p.pool.Bytes()[p.pool.BlockOffset(first) + 999] = 0x5A;
    const std::uint16_t large = p.Alloc(100000);
    // 1000 rounds to 1008 and 100000 is already a multiple of 16, so the pool needs at least 1008
    // + 100000 = 101008 bytes. It grows past 4096 without moving the first block.
    EXPECT_GE(p.pool.poolSize(), 101008u);
    EXPECT_EQ(p.pool.BlockOffset(first), 0u);
    EXPECT_EQ(p.pool.BlockOffset(large), 1008u);
    EXPECT_EQ(p.pool.Bytes()[999], 0x5A);

    std::uint16_t h = 7;
    // A size near 2^32 is refused, and the handle is cleared to 0 even though it held 7.
    EXPECT_FALSE(p.pool.AllocPoolBlock(0xFFFFFFF0u, h)) << "beyond what the pool may grow to";
    EXPECT_EQ(h, 0);
}

TEST(BlockPool, EmptyPoolRefusesEveryBlock) {
    // Without InitPool the pool has no room, so both a block and a table load come back with
    // handle 0.
    BlockPool empty;
    std::uint16_t h = 1;
    EXPECT_FALSE(empty.AllocPoolBlock(16, h));
    EXPECT_EQ(h, 0);
    EXPECT_EQ(empty.LoadTable("SineTbl", 64), 0);
}

TEST(BlockTransfers, StayInsideTheirRegions) {
    std::uint8_t bytes[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
    const MemoryRegion r{bytes, sizeof bytes};
    // The arguments are source region and offset, then destination region and offset, then the
    // count. Bytes 0..6 are copied over 2..8 as if through a buffer, so the overlap does not
    // repeat the first two bytes.
    EXPECT_TRUE(MoveBlock(r, 0, r, 2, 6));  // overlapping, source below destination
    EXPECT_EQ((std::vector<int>(bytes, bytes + 9)), (std::vector<int>{1, 2, 1, 2, 3, 4, 5, 6, 9}));
    EXPECT_TRUE(MoveBlock(r, 3, r, 1, 4));  // overlapping the other way
    EXPECT_EQ((std::vector<int>(bytes, bytes + 6)), (std::vector<int>{1, 2, 3, 4, 5, 4}));
    // 10 + 7 = 17 runs past the 16 bytes. In the next call, 0xFFFFFFF8 + 16 wraps to 8 in 32 bits,
    // and it is still refused.
    EXPECT_FALSE(MoveBlock(r, 10, r, 0, 7));
    EXPECT_FALSE(MoveBlock(r, 0, r, 0xFFFFFFF8u, 16));

    // Five bytes from offset 1 alternate the low byte 0xAA and the high byte 0xBB, so an odd count
    // ends on a low byte. Byte 6 keeps the 5 it held, and 12 + 5 in the next call passes the end.
    EXPECT_TRUE(FillBlock(r, 1, 5, 0xBBAA));
    EXPECT_EQ((std::vector<int>(bytes, bytes + 7)),
              (std::vector<int>{1, 0xAA, 0xBB, 0xAA, 0xBB, 0xAA, 5}));
    EXPECT_FALSE(FillBlock(r, 12, 5, 0));

    // One 16-bit word at 14 covers bytes 14 and 15. Two words would reach byte 17, so that call is
    // refused and nothing is changed.
    EXPECT_TRUE(XorWords(r, 14, 1, 0x8080));
    EXPECT_EQ(bytes[14], 15 ^ 0x80);
    EXPECT_EQ(bytes[15], 16 ^ 0x80);
    EXPECT_FALSE(XorWords(r, 14, 2, 0x8080));
}

TEST(BlockTransfers, StreamsRoundTripThroughThePoolInPieces) {
    Pool p;
    const std::uint16_t h = p.Alloc(200000);
    // Starting 3 bytes into the block leaves the transfers unaligned. The pattern i × 7, cut to a
    // byte, changes on each byte, so a shifted or repeated piece would show.
    const std::uint32_t at = p.pool.BlockOffset(h) + 3;
    for (std::uint32_t i = 0; i < 150000; ++i)
        p.pool.Bytes()[at + i] = static_cast<std::uint8_t>(i * 7);
    std::FILE* f = std::tmpfile();
    ASSERT_NE(f, nullptr);
    ASSERT_TRUE(p.pool.WriteFromPool(f, at, 150000));
    // The write leaves the stream just past the data.
    EXPECT_EQ(std::ftell(f), 150000);
    std::rewind(f);
    const std::uint16_t copy = p.Alloc(150000);
    ASSERT_TRUE(p.pool.ReadToPool(f, p.pool.BlockOffset(copy), 150000));
    for (std::uint32_t i = 0; i < 150000; i += 997) {
        ASSERT_EQ(p.pool.Bytes()[p.pool.BlockOffset(copy) + i], static_cast<std::uint8_t>(i * 7));
    }
    // The stream was read to its end, so even one byte fails. In the next call, 8 bytes starting 4
    // before the pool's end reach past it.
    EXPECT_FALSE(p.pool.ReadToPool(f, 0, 1)) << "the stream is at its end";
    EXPECT_FALSE(p.pool.WriteFromPool(f, p.pool.poolSize() - 4, 8));
    std::fclose(f);
}

TEST(WaveTablesInThePool, CopiedByNameWithoutRegardToCase) {
    Pool p;
    const std::uint16_t sine = p.pool.LoadTable("SineTbl", 65536);
    ASSERT_NE(sine, 0);
    const std::uint8_t* bytes = p.pool.Bytes() + p.pool.BlockOffset(sine);
    const tables::WaveTable* source = tables::FindWaveTable("SINETBL");
    ASSERT_NE(source, nullptr);
    // 65536 bytes hold 32768 entries of two bytes each, low byte first. Every 1111th entry is
    // compared with the source table, looked up here under an upper-case name.
    for (std::uint32_t i = 0; i < 32768; i += 1111) {
        const std::uint16_t v = static_cast<std::uint16_t>(source->entries[i]);
        ASSERT_EQ(bytes[2 * i], v & 0xFF);
        ASSERT_EQ(bytes[2 * i + 1], v >> 8);
    }
    EXPECT_EQ(bytes[2 * 8192] | bytes[2 * 8192 + 1] << 8, 32767) << "quarter cycle";
    EXPECT_NE(p.pool.LoadTable("logtbl", 16), 0) << "a part of a table is fine";
}

TEST(WaveTablesInThePool, UnknownNamesAndOversizedRequestsAllocateNothing) {
    Pool p;
    EXPECT_EQ(p.pool.LoadTable("NoSuchTbl", 64), 0);
    EXPECT_EQ(p.pool.LoadTable("SqrtTbl", 131072), 0) << "more bytes than the table has";
    // A refused load leaves the mark at 0 and records no handle.
    EXPECT_EQ(p.pool.highWater(), 0u);
    EXPECT_EQ(p.pool.blockTable().Count(), 0u);
}

}  // namespace
}  // namespace vard
