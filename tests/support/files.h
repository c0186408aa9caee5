// Reading and writing whole files, and the 16-bit samples in their bytes.
#pragma once

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace vard::test {

// The bytes of a file; empty when it cannot be read.
inline std::vector<std::uint8_t> FileBytes(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in),
                                     std::istreambuf_iterator<char>());
}

// The text of a file, byte for byte; empty when it cannot be read.
inline std::string FileText(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline void WriteFileBytes(const std::filesystem::path& path,
                           const std::vector<std::uint8_t>& bytes) {
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
}

inline void WriteFileText(const std::filesystem::path& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
}

// Samples of a 16-bit little-endian file of channels channels, channel
// channel (0 = first), starting at byte skip.
inline std::vector<std::int16_t> Samples16(const std::vector<std::uint8_t>& b, int channels = 1,
                                           int channel = 0, std::size_t skip = 0) {
    std::vector<std::int16_t> out;
    const std::size_t frame = 2u * static_cast<std::size_t>(channels);
    for (std::size_t at = skip + 2u * static_cast<std::size_t>(channel); at + 1 < b.size();
         at += frame)
        out.push_back(static_cast<std::int16_t>(b[at] | b[at + 1] << 8));
    return out;
}

}  // namespace vard::test
