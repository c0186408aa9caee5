// Copies a named wave table into a pool block, so generated code can read it
// like any other pool data. Entries are stored little-endian.
#include "tables/wave_tables.h"
#include "vard/engine/block_pool.h"

namespace vard {

std::uint16_t BlockPool::LoadTable(std::string_view name, std::uint32_t size) {
    const tables::WaveTable* table = tables::FindWaveTable(name);
    if (table == nullptr || table->entries == nullptr || size > table->byteSize) return 0;
    std::uint16_t handle = 0;
    if (!AllocPoolBlock(size, handle)) return 0;
    std::uint8_t* out = memory_ + BlockOffset(handle);
    for (std::uint32_t i = 0; i < size; ++i) {
        const std::uint16_t entry = static_cast<std::uint16_t>(table->entries[i / 2]);
        out[i] = static_cast<std::uint8_t>((i & 1u) == 0 ? entry : entry >> 8);
    }
    return handle;
}

}  // namespace vard
