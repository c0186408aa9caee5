// Builds each wave table from its defining formula the first time it is
// asked for. Each formula is evaluated in long double and rounded to
// nearest; none of them can land on an exact half, so the result is exact.
#include "tables/wave_tables.h"

#include <array>
#include <cmath>
#include <iterator>
#include <mutex>
#include <numbers>

namespace tables {
namespace {

using Entries = std::array<std::int16_t, kWaveTableEntries>;

constexpr std::size_t kHalf = kWaveTableEntries / 2;
constexpr std::size_t kQuarter = kWaveTableEntries / 4;

std::int16_t Stored(long value) {
    // Unsigned curves reach 32768 and above; they share the 16-bit pattern.
    return static_cast<std::int16_t>(static_cast<std::uint16_t>(value & 0xFFFF));
}

// Upper half mirrors the lower one about the midpoint: e(i) = 65536 - e(32768 - i).
void MirrorUpperHalf(Entries& table) {
    for (std::size_t i = kHalf + 1; i < kWaveTableEntries; ++i) {
        const long lower = static_cast<std::uint16_t>(table[kWaveTableEntries - i]);
        table[i] = Stored(65536 - lower);
    }
}

void BuildSine(Entries& table) {
    // Only the first quarter is computed, so the other three are exact
    // reflections of it and the period sums to zero.
    const long double step = 2.0L * std::numbers::pi_v<long double> / kWaveTableEntries;
    for (std::size_t i = 0; i <= kQuarter; ++i) {
        table[i] = static_cast<std::int16_t>(std::lround(32767.0L * std::sin(step * i)));
    }
    for (std::size_t i = kQuarter + 1; i <= kHalf; ++i) table[i] = table[kHalf - i];
    for (std::size_t i = kHalf + 1; i < kWaveTableEntries; ++i) {
        table[i] = static_cast<std::int16_t>(-table[i - kHalf]);
    }
}

void BuildSqrt(Entries& table) {
    for (std::size_t i = 0; i <= kHalf; ++i) {
        table[i] = Stored(std::lround(256.0L * std::sqrt(static_cast<long double>(i))));
    }
    MirrorUpperHalf(table);
}

void BuildLog(Entries& table) {
    table[0] = 0;
    for (std::size_t i = 1; i < kHalf; ++i) {
        const long double value =
            32767.0L * (1.0L + std::log2(static_cast<long double>(i))) / 15.0L;
        table[i] = Stored(std::lround(value));
    }
    table[kHalf] = Stored(32768);
    MirrorUpperHalf(table);
}

// Each table is built the first time it is asked for, so a program that
// reads only the sine pays for no other.
struct NamedTable {
    const char* name;
    void (*build)(Entries&);
};

constexpr NamedTable kNamed[] = {
    {"LOGTBL", BuildLog}, {"SINETBL", BuildSine}, {"SQRTTBL", BuildSqrt}};

const WaveTable& Built(std::size_t index) {
    static std::once_flag once[std::size(kNamed)];
    static WaveTable ready[std::size(kNamed)];
    std::call_once(once[index], [index] {
        auto* entries = new Entries;  // lives for the process
        kNamed[index].build(*entries);
        ready[index] = {kNamed[index].name, entries->data(), kWaveTableBytes};
    });
    return ready[index];
}

bool SameNameIgnoringCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        auto upper = [](char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c; };
        if (upper(a[i]) != upper(b[i])) return false;
    }
    return true;
}

}  // namespace

const WaveTable* FindWaveTable(std::string_view name) {
    for (std::size_t i = 0; i < std::size(kNamed); ++i) {
        if (SameNameIgnoringCase(name, kNamed[i].name)) return &Built(i);
    }
    return nullptr;
}

}  // namespace tables
