// The RIFF WAVE and Creative Voice header readers. Each opens the file itself
// and closes it before returning. Only 1- and 2-byte samples with at least
// one channel are accepted, and the sample data must lie wholly in the file.
#include "vard/audio/sound_file.h"

#include <cstring>
#include <limits>

#include "common/formats/chunk_stream.h"

namespace vard {
namespace {

std::uint16_t Little16(const std::uint8_t* p) {
    return static_cast<std::uint16_t>(p[0] | (p[1] << 8));
}

std::uint32_t Little32(const std::uint8_t* p) {
    return std::uint32_t{p[0]} | (std::uint32_t{p[1]} << 8) | (std::uint32_t{p[2]} << 16) |
           (std::uint32_t{p[3]} << 24);
}

constexpr std::uint64_t kMaxOffset = std::numeric_limits<std::uint32_t>::max();

}  // namespace

bool ReadWaveHeader(const std::string& name, SoundFileInfo& info) {
    common::ChunkStream stream(false, common::kSoundFileBufferSize);
    if (!stream.Open(name)) return false;
    common::ChunkHeader riff;
    if (!common::ReadChunkHeader(stream, riff) || !common::ChunkIdIs(riff, "RIFF")) return false;
    char wave[4];
    if (!stream.Read(wave, 4) || std::memcmp(wave, "WAVE", 4) != 0) return false;

    common::ChunkHeader format;
    std::memcpy(format.id, "fmt ", 4);
    if (!common::FindChunk(stream, format)) return false;
    // wFormatTag, nChannels, nSamplesPerSec, nAvgBytesPerSec, nBlockAlign,
    // wBitsPerSample; a short chunk reads as zeros. The tag and bit count are
    // not consulted: the width follows from nBlockAlign and nChannels.
    std::uint8_t pcm[16];
    common::ReadChunkData(stream, format, pcm, sizeof pcm);
    const std::uint16_t channels = Little16(pcm + 2);
    const std::uint32_t rate = Little32(pcm + 4);
    const std::uint16_t blockAlign = Little16(pcm + 12);

    common::ChunkHeader data;
    std::memcpy(data.id, "data", 4);
    if (!common::FindChunk(stream, data)) return false;

    if (channels == 0 || blockAlign % channels != 0) return false;
    const std::uint16_t bytesPerSample = blockAlign / channels;
    if (bytesPerSample != 1 && bytesPerSample != 2) return false;
    if (data.dataStart > kMaxOffset) return false;

    info.sampleRate = rate;
    info.bytesPerSample = bytesPerSample;
    info.channels = channels;
    info.isUnsigned = bytesPerSample < 2;
    info.dataOffset = static_cast<std::uint32_t>(data.dataStart);
    info.dataLength = data.size;
    return true;
}

bool ReadVoiceHeader(const std::string& name, SoundFileInfo& info) {
    common::ChunkStream stream(false, common::kSoundFileBufferSize);
    if (!stream.Open(name)) return false;
    static const char kSignature[] = "Creative Voice File\x1A";
    std::uint8_t header[22];
    if (!stream.Read(header, sizeof header) || std::memcmp(header, kSignature, 20) != 0) {
        return false;
    }
    // The version and check words after the header size are not consulted.
    if (!stream.Seek(Little16(header + 20))) return false;

    // Block type, 24-bit length, time constant, pack method.
    std::uint8_t block[6];
    if (!stream.Read(block, sizeof block) || block[0] != 1) return false;
    const std::uint32_t blockLength = block[1] | (block[2] << 8) | (block[3] << 16);
    // The length counts the time constant and pack method bytes.
    if (blockLength < 2) return false;
    const std::uint64_t dataOffset = stream.GetPos();
    const std::uint32_t dataLength = blockLength - 2;
    if (stream.GetSize() - dataOffset < dataLength) return false;

    info.sampleRate = 1000000 / (256 - block[4]);
    info.bytesPerSample = 1;
    info.channels = 1;
    info.isUnsigned = true;
    info.dataOffset = static_cast<std::uint32_t>(dataOffset);
    info.dataLength = dataLength;
    return true;
}

bool ResolveSoundFile(const std::string& name, SoundFileInfo& info) {
    return ReadWaveHeader(name, info) || ReadVoiceHeader(name, info);
}

}  // namespace vard
