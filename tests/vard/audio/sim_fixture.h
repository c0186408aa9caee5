// Shared pieces of the sound-device tests: a WAV file written from sample
// values, the data of one read back, and 16-bit clipping.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "tests/support/files.h"
#include "tests/support/scratch_dir.h"

namespace vard::test {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

// A value saturated to 16 bits, as a clipping sink stores it.
inline std::int16_t Clip(std::int32_t v) {
    return static_cast<std::int16_t>(v > 32767 ? 32767 : v < -32768 ? -32768 : v);
}

inline void PutLe(Bytes& b, std::uint32_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) b.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

inline std::uint32_t Le32(const Bytes& b, std::size_t at) {
    return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | static_cast<std::uint32_t>(b[at + 3]) << 24;
}

// A canonical PCM WAV file around data (already in the file's sample format).
inline Bytes Wav(std::uint32_t rate, std::uint16_t channels, std::uint16_t bits,
                 const Bytes& data) {
    Bytes b;
    const std::uint16_t align = static_cast<std::uint16_t>(channels * bits / 8);
    for (char c : std::string("RIFF")) b.push_back(static_cast<std::uint8_t>(c));
    PutLe(b, static_cast<std::uint32_t>(36 + data.size()), 4);
    for (char c : std::string("WAVEfmt ")) b.push_back(static_cast<std::uint8_t>(c));
    PutLe(b, 16, 4);
    PutLe(b, 1, 2);
    PutLe(b, channels, 2);
    PutLe(b, rate, 4);
    PutLe(b, rate * align, 4);
    PutLe(b, align, 2);
    PutLe(b, bits, 2);
    for (char c : std::string("data")) b.push_back(static_cast<std::uint8_t>(c));
    PutLe(b, static_cast<std::uint32_t>(data.size()), 4);
    b.insert(b.end(), data.begin(), data.end());
    return b;
}

// The sample bytes of a WAV file written by the simulated output (after its
// 44-byte header).
inline Bytes WavData(const fs::path& path) {
    Bytes b = FileBytes(path);
    if (b.size() < 44) return {};
    return Bytes(b.begin() + 44, b.end());
}

}  // namespace vard::test
