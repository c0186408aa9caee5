// The four-channel tracker module as the converter sees it: title, sample
// headers, song order and patterns, plus where each sample's bytes lie in the
// file. Sample data stays in the file until the source generator copies it.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace common {
class Console;
}

namespace korvel {

constexpr int kMaxInstruments = 31;
constexpr int kOrderEntries = 128;
constexpr int kRows = 64;
constexpr int kModuleChannels = 4;
constexpr std::size_t kPatternBytes = 1024;

struct SampleHeader {
    char name[22];
    uint16_t length;  // in 16-bit words
    uint8_t finetune;
    uint8_t volume;
    uint16_t loopStart;   // in words
    uint16_t loopLength;  // in words
};

struct ModuleData {
    char title[20] = {};
    int16_t instrumentCount = 0;
    std::array<SampleHeader, kMaxInstruments> samples{};  // instrument i is samples[i - 1]
    uint8_t songLength = 0;  // never more than kOrderEntries once loaded
    uint8_t restart = 0;
    std::array<uint8_t, kOrderEntries> order{};
    char signature[4] = {};
    int16_t patternCount = 0;
    std::vector<uint8_t> patterns;                         // patternCount blocks of kPatternBytes
    std::array<uint32_t, kMaxInstruments> sampleOffset{};  // of instrument i at [i - 1]

    const SampleHeader& Sample(int i) const { return samples[i - 1]; }
    uint8_t* Cell(int pattern, int row, int channel) {
        return patterns.data() + kPatternBytes * pattern + 16 * row + 4 * channel;
    }
};

// Text of a fixed-size field up to its first zero byte.
std::string FieldText(const char* field, std::size_t size);

// Reads the module; 0 on success, otherwise a non-zero status (file missing,
// empty, shorter than its header, order list or patterns claim, or a module
// of another format). `why`, when given, receives a sentence that says which.
int LoadModule(const std::string& path, int16_t forcedInstrumentCount, ModuleData& module,
               std::string* why = nullptr);

// The same from bytes already in memory (the file's first bytes are enough;
// a shorter vector is taken for the whole file).
int ParseModule(const std::vector<uint8_t>& bytes, int16_t forcedInstrumentCount,
                ModuleData& module, std::string* why = nullptr);

// The "-i" table of the module's samples.
void PrintModuleInfo(const ModuleData& module, common::Console& console);

// MIDI note 24 ... 119 for the period held in the first two bytes of a cell.
int PeriodToNote(const uint8_t* cell);
// The 96 periods, descending, that PeriodToNote searches.
extern const uint16_t kPeriodTable[96];

}  // namespace korvel
