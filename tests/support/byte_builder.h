// Builds test files byte by byte: little- and big-endian numbers, chunks with
// their sizes, and writing the result to a file in the test's folder.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace vard::testing {

class Bytes {
  public:
    Bytes& Text(const std::string& text) {
        bytes_.insert(bytes_.end(), text.begin(), text.end());
        return *this;
    }
    Bytes& U8(unsigned value) {
        bytes_.push_back(static_cast<std::uint8_t>(value));
        return *this;
    }
    Bytes& Le16(unsigned value) { return U8(value).U8(value >> 8); }
    Bytes& Le24(unsigned value) { return U8(value).U8(value >> 8).U8(value >> 16); }
    Bytes& Le32(std::uint32_t value) { return Le16(value & 0xFFFF).Le16(value >> 16); }
    Bytes& Be16(unsigned value) { return U8(value >> 8).U8(value); }
    Bytes& Be32(std::uint32_t value) { return Be16(value >> 16).Be16(value & 0xFFFF); }
    Bytes& Fill(std::size_t count, unsigned value) {
        bytes_.insert(bytes_.end(), count, static_cast<std::uint8_t>(value));
        return *this;
    }
    Bytes& Append(const Bytes& other) {
        bytes_.insert(bytes_.end(), other.bytes_.begin(), other.bytes_.end());
        return *this;
    }
    // A chunk: id, the size of body in the given byte order, then body.
    Bytes& Chunk(const std::string& id, const Bytes& body, bool bigEndian = false) {
        Text(id);
        const auto size = static_cast<std::uint32_t>(body.Size());
        bigEndian ? Be32(size) : Le32(size);
        return Append(body);
    }
    std::size_t Size() const { return bytes_.size(); }
    std::uint8_t& operator[](std::size_t i) { return bytes_[i]; }
    const std::vector<std::uint8_t>& Data() const { return bytes_; }
    Bytes Prefix(std::size_t count) const {
        Bytes prefix;
        prefix.bytes_.assign(bytes_.begin(), bytes_.begin() + count);
        return prefix;
    }

    // Writes the bytes to name in the current folder and answers the name.
    std::string WriteTo(const std::string& name) const {
        std::FILE* file = std::fopen(name.c_str(), "wb");
        if (file != nullptr) {
            if (!bytes_.empty()) std::fwrite(bytes_.data(), 1, bytes_.size(), file);
            std::fclose(file);
        }
        return name;
    }

  private:
    std::vector<std::uint8_t> bytes_;
};

}  // namespace vard::testing
