// What a sound file holds: its rate, sample format and where its sample bytes
// lie. Recognises RIFF WAVE and Creative Voice files; anything else (a
// headerless file, a damaged or unsupported one) is "not recognised" and left
// to the caller, which may still use it with an explicit format.
#pragma once

#include <cstdint>
#include <string>

namespace vard {

struct SoundFileInfo {
    double sampleRate = 0.0;
    std::uint16_t bytesPerSample = 0;  // of one channel: 1 or 2
    std::uint16_t channels = 0;        // interleaved per frame, at least 1
    bool isUnsigned = false;           // offset binary rather than two's complement
    std::uint32_t dataOffset = 0;      // file position of the first sample byte
    std::uint32_t dataLength = 0;      // sample bytes, all inside the file
};

// Tries the WAV reader, then the Creative Voice reader. True when one of them
// recognises the file; only then is info written.
bool ResolveSoundFile(const std::string& name, SoundFileInfo& info);

// The two readers on their own, with the same contract.
bool ReadWaveHeader(const std::string& name, SoundFileInfo& info);
bool ReadVoiceHeader(const std::string& name, SoundFileInfo& info);

}  // namespace vard
