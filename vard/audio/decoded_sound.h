// Sound files beyond what the WAV and Creative Voice readers take (24- and
// 32-bit integer and float WAV, AIFF, FLAC, Ogg Vorbis and the other formats
// libsndfile reads), decoded to 16-bit little-endian frames at the file's
// own rate. The decoded sound is read through an ordinary stream that
// decodes as it is read, so a long file is never decoded whole.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

namespace vard {

struct DecodedSoundInfo {
    double sampleRate = 0.0;
    std::uint16_t channels = 0;
    std::uint64_t frames = 0;
    // Bytes of the decoded stream: frames × channels × 2.
    std::uint64_t Bytes() const { return frames * channels * 2u; }
};

// True when the file can be decoded; fills info.
bool ProbeDecodedSound(const std::string& name, DecodedSoundInfo& info);

// A read stream of the decoded frames (seekable, unbuffered), or nullptr.
// The caller closes it with fclose.
std::FILE* OpenDecodedSound(const std::string& name);

// What a sound file that neither the readers nor the decoder take was found
// to hold ("24-bit data", "compressed data, format tag 0x0011", ...); empty
// when it shows no sound file header at all.
std::string DescribeUnreadableSound(const std::string& name);

}  // namespace vard
