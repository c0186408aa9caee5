// The MIDI player on arbitrary songs: the input is read as the song of a
// fixed program whose voices follow every kind of message, and the program
// runs for a few blocks on every backend, which must write the same bytes.
#include "fuzz/backend_runs.h"
#include "fuzz/fuzz_file.h"

namespace {

// Two voices, so that notes move between them; each follows notes, gates,
// velocities, pressure, bend and a controller, and plays the tone at the
// note's pitch.
const std::string kVoice = R"(
    midivoice([0:15], [0:127]) {
        gate = midi(148, midi(132));
        vel = midi(145);
        step = midi(144, delta);
        rate = midi(144, pitch(8000, 500));
        tone = midi(146, midi(130, sample("tone.wav", rate)))[1];
        touch = midi(160) + midi(208) + midi(129);
        mix = mix + wavegen(1, step) * gate * vel * 0.2 + tone * touch * 0.2;
        level = level + midi(224) * 0.5 + midictrl(7) * 0.5
    };)";
const std::string kProgram = "{\n    mix = 0\n    level = 0" + kVoice + kVoice +
                             "\n    outfile(\"out.wav\", 8000, 2, 2, mix, level)\n}\n";

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    vard::fuzz::FileSet inputs = {{"tone.wav", vard::fuzz::ToneWav()}};
    inputs["song.mid"].assign(reinterpret_cast<const char*>(data), size);
    vard::fuzz::RunOnEveryBackend(kProgram, inputs, "song.mid");
    return 0;
}
