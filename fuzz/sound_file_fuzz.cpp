// The WAV and Creative Voice readers on arbitrary bytes.
#include "fuzz/fuzz_file.h"
#include "vard/audio/sound_file.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string path = vard::fuzz::WriteInput("input.wav", data, size);
    vard::SoundFileInfo info;
    vard::ResolveSoundFile(path, info);
    vard::SoundFileInfo wave;
    vard::ReadWaveHeader(path, wave);
    vard::SoundFileInfo voice;
    vard::ReadVoiceHeader(path, voice);
    return 0;
}
