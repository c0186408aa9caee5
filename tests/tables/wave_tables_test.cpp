// Checks the wave tables against known entries of their curves, the symmetry
// each curve must have, and the lookup of tables by name.
#include "tables/wave_tables.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace {

using tables::FindWaveTable;
using tables::kWaveTableEntries;
using tables::WaveTable;

// Negative entries are read modulo 65536, so -6 compares as 65530 and the table entries are
// checked as unsigned values.
std::uint16_t Unsigned(const WaveTable& table, std::size_t i) {
    return static_cast<std::uint16_t>(table.entries[i]);
}

// A missing name is recorded as a failure that names the table.
const WaveTable& Table(const char* name) {
    const WaveTable* table = FindWaveTable(name);
    EXPECT_NE(table, nullptr) << name;
    return *table;
}

TEST(WaveTables, LookupIgnoresCaseAndRejectsOtherNames) {
    const WaveTable* sine = FindWaveTable("SINETBL");
    ASSERT_NE(sine, nullptr);
    EXPECT_EQ(FindWaveTable("SineTbl"), sine);
    EXPECT_EQ(FindWaveTable("sinetbl"), sine);
    EXPECT_NE(FindWaveTable("logtbl"), nullptr);
    EXPECT_NE(FindWaveTable("SqrtTbl"), nullptr);
    EXPECT_NE(FindWaveTable("LOGTBL"), FindWaveTable("SQRTTBL"));
    // As a C string, "SINE\0TBL" ends at the NUL, so it is looked up as "SINE".
    for (const char* name : {"", "SINE", "SINETBL ", "SINETBLX", "COSTBL", "SINE\0TBL"}) {
        EXPECT_EQ(FindWaveTable(name), nullptr) << '"' << name << '"';
    }
    // The trailing NUL is part of the string's length here. It must not match, so the lookup
    // compares the whole length.
    EXPECT_EQ(FindWaveTable(std::string("SINETBL\0", 8)), nullptr);
    for (const char* name : {"LOGTBL", "SINETBL", "SQRTTBL"}) {
        const WaveTable& table = Table(name);
        EXPECT_STREQ(table.name, name);
        // Each table is 65536 bytes.
        EXPECT_EQ(table.byteSize, 65536u);
    }
}

struct KnownEntry {
    const char* table;
    std::size_t index;
    std::uint16_t value;  // as unsigned 16 bits
};

TEST(WaveTables, KnownEntries) {
    // Sine peaks at index 8192, crosses zero at 16384 and reaches -32767 at 24576, so one period
    // spans 32768 indices. Negative values are written as their unsigned 16-bit form.
    const KnownEntry known[] = {
        {"SINETBL", 0, 0},
        {"SINETBL", 1, 6},
        {"SINETBL", 2, 13},
        {"SINETBL", 1000, 6245},
        {"SINETBL", 5000, 26819},
        {"SINETBL", 8192, 32767},
        {"SINETBL", 16384, 0},
        {"SINETBL", 24576, static_cast<std::uint16_t>(-32767)},
        {"SINETBL", 32767, static_cast<std::uint16_t>(-6)},
        {"SQRTTBL", 0, 0},
        {"SQRTTBL", 1, 256},
        {"SQRTTBL", 2, 362},
        {"SQRTTBL", 3, 443},
        {"SQRTTBL", 1000, 8095},
        {"SQRTTBL", 12345, 28444},
        {"SQRTTBL", 16384, 32768},
        {"SQRTTBL", 32767, 65280},
        {"LOGTBL", 0, 0},
        {"LOGTBL", 1, 2184},
        {"LOGTBL", 2, 4369},
        {"LOGTBL", 3, 5647},
        {"LOGTBL", 5, 7257},
        {"LOGTBL", 8, 8738},
        {"LOGTBL", 100, 16698},
        {"LOGTBL", 1000, 23954},
        {"LOGTBL", 12345, 31875},
        {"LOGTBL", 16383, 32767},
        {"LOGTBL", 16384, 32768},
        {"LOGTBL", 32767, 63352},
    };
    for (const KnownEntry& entry : known) {
        EXPECT_EQ(Unsigned(Table(entry.table), entry.index), entry.value)
            << entry.table << '[' << entry.index << ']';
    }
}

// The odd symmetry entries[i] = -entries[N - i] pairs every entry but 0 and N/2 with its negation.
// Both of those are zero, so the sum is 0.
TEST(WaveTables, SinePeriodIsBalancedAndNeverFullNegative) {
    const WaveTable& sine = Table("SINETBL");
    long long sum = 0;
    // This starting value lies below every 16-bit value, so the first entry always replaces it.
    int maximum = -40000;
    for (std::size_t i = 0; i < kWaveTableEntries; ++i) {
        sum += sine.entries[i];
        if (sine.entries[i] > maximum) maximum = sine.entries[i];
        // -32768 has no 16-bit negation, so the symmetry check below could not hold for it.
        ASSERT_NE(sine.entries[i], -32768) << i;
        if (i > 0) {
            ASSERT_EQ(sine.entries[i], -sine.entries[kWaveTableEntries - i]) << i;
        }
    }
    EXPECT_EQ(sum, 0);
    EXPECT_EQ(maximum, 32767);
}

TEST(WaveTables, UnsignedCurvesMirrorAboutMidpointAndRise) {
    for (const char* name : {"LOGTBL", "SQRTTBL"}) {
        const WaveTable& table = Table(name);
        // The midpoint value is 32768, the centre of the unsigned range.
        EXPECT_EQ(Unsigned(table, 16384), 32768u) << name;
        for (std::size_t i = 1; i <= 16383; ++i) {
            // SQRTTBL[1] = 256 pairs with SQRTTBL[32767] = 65280, and the two sum to 65536. The
            // promoted operands add without wrapping.
            ASSERT_EQ(Unsigned(table, i) + Unsigned(table, 32768 - i), 65536u) << name << ' ' << i;
        }
        for (std::size_t i = 1; i < kWaveTableEntries; ++i) {
            // Entries never fall from one index to the next across the whole table.
            ASSERT_GE(Unsigned(table, i), Unsigned(table, i - 1)) << name << ' ' << i;
        }
    }
}

}  // namespace
