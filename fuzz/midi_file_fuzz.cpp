// The MIDI file reader on arbitrary bytes.
#include "common/platform/console.h"
#include "fuzz/fuzz_file.h"
#include "vard/midi/midi_file.h"

// Writes the bytes as input.mid, because the reader takes a file name, then reads them into a
// fresh song and discards the result.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string path = vard::fuzz::WriteInput("input.mid", data, size);
    common::CaptureConsole console;
    vard::MidiSong song;
    vard::ReadMidiFile(path, song, console);
    return 0;
}
