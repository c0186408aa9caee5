// The three fixed lookup curves (sine, logarithm, square root) that the
// wave generator and the transform function read. Each table holds 32768
// sixteen-bit entries, is built once on first use and lives for the process.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace tables {

// One named table. The unsigned curves (LOGTBL, SQRTTBL) keep their values
// in the same 16 bits, so read them through std::uint16_t when their range
// matters; on a little-endian host the bytes are the table's file layout.
struct WaveTable {
    const char* name;
    const std::int16_t* entries;
    std::size_t byteSize;
};

constexpr std::size_t kWaveTableEntries = 32768;
constexpr std::size_t kWaveTableBytes = kWaveTableEntries * sizeof(std::int16_t);

// The table of that name ("SINETBL", "LOGTBL", "SQRTTBL"), matched without
// regard to case; nullptr for any other name.
const WaveTable* FindWaveTable(std::string_view name);

}  // namespace tables
