// Builds tracker-module bytes for the converter's tests, so that every
// fixture is made here: sample headers, order list, patterns and sample data.
#pragma once

#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/files.h"
#include "tests/support/scratch_dir.h"

namespace korvel_test {

// Lengths and loop points count two-byte words, so Bytes() writes 2 * lengthWords data bytes for
// each sample.
struct SampleFields {
    std::string name;
    uint16_t lengthWords = 0;
    uint8_t volume = 64;
    uint16_t loopStartWords = 0;
    uint16_t loopLengthWords = 0;
};

class ModuleBuilder {
  public:
    std::string title = "test song";
    std::string signature = "M.K.";
    bool fifteenInstruments = false;  // the old layout: 15 headers, no signature
    std::array<SampleFields, 31> samples{};
    std::vector<uint8_t> order{0};
    int songLengthOverride = -1;  // writes this instead of order.size()

    // Instrument 1 ... 31, sample data filled with a pattern that tells bytes apart.
    SampleFields& Sample(int i) { return samples[i - 1]; }

    // Each pattern is 1024 bytes: 64 rows of 16 bytes, each row holding four 4-byte cells, so rows
    // 0 to 63 and channels 0 to 3 fit. Patterns up to the index asked for are added first,
    // zero-filled.
    void SetCell(int pattern, int row, int channel, int instrument, int period, int effect = 0,
                 int parameter = 0) {
        while (static_cast<int>(patterns_.size()) <= pattern) patterns_.emplace_back();
        uint8_t* c = patterns_[pattern].data() + 16 * row + 4 * channel;
        // Instrument 17, period 428, effect 0xC and parameter 0x40 give 0x11, 0xAC, 0x1C, 0x40.
        // The instrument's bit 0x10 shares byte 0 with the period's top four bits, and its low
        // four bits share byte 2 with the effect.
        c[0] = static_cast<uint8_t>((instrument & 0x10) | ((period >> 8) & 0x0F));
        c[1] = static_cast<uint8_t>(period & 0xFF);
        c[2] = static_cast<uint8_t>(((instrument & 0x0F) << 4) | (effect & 0x0F));
        c[3] = static_cast<uint8_t>(parameter);
    }

    // Sample data of instrument i in place of the pattern below, when given
    // (padded with zeros or cut to the header's length).
    std::array<std::vector<uint8_t>, 31> sampleData{};

    // Byte b of sample i's data as written by Bytes(), unless sampleData
    // gives it.
    static uint8_t SampleByte(int i, std::size_t b) {
        // Adding b >> 8 keeps bytes 256 apart from matching, since 7 * 256 wraps to zero. For
        // example, i = 1 gives 37 at b = 0 and 2138 mod 256 = 90 at b = 300.
        return static_cast<uint8_t>(i * 37 + b * 7 + (b >> 8));
    }

    // 600 is 20 title bytes + 15 * 30 header bytes + 2 + 128 order bytes. 1084 adds 16 more
    // headers and the 4-byte signature.
    std::size_t PatternsOffset() const { return fifteenInstruments ? 600 : 1084; }

    std::vector<uint8_t> Bytes() const {
        // The title is cut to 20 bytes, and shorter titles stay zero-padded.
        std::vector<uint8_t> out(20, 0);
        for (std::size_t i = 0; i < title.size() && i < 20; ++i) out[i] = title[i];
        const int count = fifteenInstruments ? 15 : 31;
        for (int i = 0; i < count; ++i) {
            const SampleFields& s = samples[i];
            // Header layout: name in bytes 0 to 21, then the big-endian length, a zero byte 24,
            // volume, loop start and loop length.
            uint8_t header[30] = {};
            for (std::size_t k = 0; k < s.name.size() && k < 22; ++k) header[k] = s.name[k];
            Put16(header + 22, s.lengthWords);
            header[25] = s.volume;
            Put16(header + 26, s.loopStartWords);
            Put16(header + 28, s.loopLengthWords);
            out.insert(out.end(), header, header + 30);
        }
        // The byte cast makes song lengths above 255 wrap.
        out.push_back(
            static_cast<uint8_t>(songLengthOverride >= 0 ? songLengthOverride : order.size()));
        out.push_back(127);
        std::vector<uint8_t> orderTable(128, 0);
        // Order entries beyond 128 are dropped, and unused slots stay zero.
        for (std::size_t p = 0; p < order.size() && p < 128; ++p) orderTable[p] = order[p];
        out.insert(out.end(), orderTable.begin(), orderTable.end());
        if (!fifteenInstruments) out.insert(out.end(), signature.begin(), signature.begin() + 4);
        // The pattern count is the larger of the highest order entry + 1 and the patterns set.
        // With order {0, 3} and one pattern set, patterns 1 to 3 are written as 1024 zeros. Every
        // order entry counts, even past the song length.
        int highest = 0;
        for (uint8_t p : order) highest = p > highest ? p : highest;
        for (int p = 0; p <= highest || p < static_cast<int>(patterns_.size()); ++p) {
            if (p < static_cast<int>(patterns_.size())) {
                out.insert(out.end(), patterns_[p].begin(), patterns_[p].end());
            } else {
                out.insert(out.end(), 1024, 0);
            }
        }
        // Sample data follows the patterns in instrument order, one header length per instrument.
        for (int i = 1; i <= count; ++i) {
            const std::vector<uint8_t>& data = sampleData[i - 1];
            for (std::size_t b = 0; b < 2u * samples[i - 1].lengthWords; ++b) {
                if (data.empty()) {
                    out.push_back(SampleByte(i, b));
                } else {
                    out.push_back(b < data.size() ? data[b] : 0);
                }
            }
        }
        return out;
    }

    void WriteTo(const std::string& path) const { WriteFile(path, Bytes()); }

    static void WriteFile(const std::string& path, const std::vector<uint8_t>& bytes) {
        std::FILE* f = std::fopen(path.c_str(), "wb");
        // When the file cannot be opened, nothing is written and no error is reported.
        if (f == nullptr) return;
        std::fwrite(bytes.data(), 1, bytes.size(), f);
        std::fclose(f);
    }

  private:
    // Words are stored big-endian, high byte first.
    static void Put16(uint8_t* p, uint16_t v) {
        p[0] = static_cast<uint8_t>(v >> 8);
        p[1] = static_cast<uint8_t>(v & 0xFF);
    }

    // emplace_back value-initializes each array, so cells not set stay zero.
    std::vector<std::array<uint8_t, 1024>> patterns_;
};

using vard::test::FileBytes;
using vard::test::TempDirectory;

}  // namespace korvel_test
