// Random songs rendered by the built vard through voices that restart what
// they play at every note (a sample started by NOTE_ON_RESET and stopped by
// NOTE_OFF_STOP, an oscillator restarted by NOTE_ON_RESET, levels from the
// velocities): the output file must be byte for byte the same at every block
// length and on every backend.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "tests/support/program_run.h"
#include "vard/engine/backend/emitter.h"

namespace vard {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

// Appends the low `bytes` bytes of v, most significant first, as MIDI headers need: 480 in 2 bytes
// gives 0x01 0xE0.
void PutBig(Bytes& out, std::uint32_t v, int bytes) {
    for (int i = bytes - 1; i >= 0; --i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}
// Least significant first, as in WAV headers: 16000 in 4 bytes gives 0x80 0x3E 0x00 0x00.
void PutLittle(Bytes& out, std::uint32_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

// A format 0 song of about two seconds: overlapping notes on three channels,
// tempo changes, volume changes and release velocities, at a random division.
Bytes RandomSong(std::mt19937& rng) {
    // order breaks ties within one tick. Tempo (0) comes first, then note-offs and controller
    // changes (1), then note-ons (2). So a note ending on a key is sent before one starting on it
    // at the same tick.
    struct Event {
        std::uint32_t tick;
        int order;
        Bytes message;
    };
    static const std::uint16_t divisions[] = {96, 120, 384, 480};
    const std::uint16_t division = divisions[rng() % 4];
    std::vector<Event> events;
    // Quarters of 0.25 to 0.6 seconds: the song spans about 3 to 7 quarters.
    for (std::uint32_t q = 0; q < 8; q += 1 + rng() % 3) {
        const std::uint32_t tempo = 250000 + rng() % 350000;
        events.push_back(
            {q * division + static_cast<std::uint32_t>(rng() % 7),
             0,
             {0xFF, 0x51, 0x03, static_cast<std::uint8_t>(tempo >> 16),
              static_cast<std::uint8_t>(tempo >> 8), static_cast<std::uint8_t>(tempo)}});
    }
    // Notes start within the first four quarters and last up to two, so the last note-off falls
    // before tick 6 * division.
    const std::uint32_t span = 4u * division;
    for (int n = 0; n < 24; ++n) {
        const std::uint32_t start = static_cast<std::uint32_t>(rng() % span);
        const std::uint32_t length = 1 + static_cast<std::uint32_t>(rng() % (division * 2));
        const auto channel = static_cast<std::uint8_t>(rng() % 3);
        const auto key = static_cast<std::uint8_t>(40 + rng() % 40);
        const auto velocity = static_cast<std::uint8_t>(1 + rng() % 127);
        // About a third of the notes get a random release velocity; the rest release at 0.
        const auto release = static_cast<std::uint8_t>(rng() % 3 == 0 ? rng() % 128 : 0);
        events.push_back({start, 2, {static_cast<std::uint8_t>(0x90 | channel), key, velocity}});
        events.push_back(
            {start + length, 1, {static_cast<std::uint8_t>(0x80 | channel), key, release}});
        if (rng() % 5 == 0) {
            events.push_back({start + static_cast<std::uint32_t>(rng() % division),
                              1,
                              {static_cast<std::uint8_t>(0xB0 | channel), 7,
                               static_cast<std::uint8_t>(rng() % 128)}});
        }
    }
    // Events with equal tick and order keep the order they were generated in.
    std::stable_sort(events.begin(), events.end(), [](const Event& a, const Event& b) {
        return a.tick != b.tick ? a.tick < b.tick : a.order < b.order;
    });
    Bytes track;
    std::uint32_t last = 0;
    for (const Event& e : events) {
        std::uint32_t delta = e.tick - last;
        last = e.tick;
        // Variable-length delta: the low 7 bits come last with no continuation bit, and each
        // higher group is put in front with 0x80. For example delta 200 gives 0x81 0x48.
        Bytes varlen{static_cast<std::uint8_t>(delta & 0x7F)};
        while ((delta >>= 7) != 0) varlen.insert(varlen.begin(), 0x80 | (delta & 0x7F));
        track.insert(track.end(), varlen.begin(), varlen.end());
        track.insert(track.end(), e.message.begin(), e.message.end());
    }
    track.insert(track.end(), {0x00, 0xFF, 0x2F, 0x00});
    Bytes file = {'M', 'T', 'h', 'd'};
    // Header: chunk length 6, format 0, one track, then division in ticks per quarter.
    PutBig(file, 6, 4);
    PutBig(file, 0, 2);
    PutBig(file, 1, 2);
    PutBig(file, division, 2);
    file.insert(file.end(), {'M', 'T', 'r', 'k'});
    PutBig(file, static_cast<std::uint32_t>(track.size()), 4);
    file.insert(file.end(), track.begin(), track.end());
    return file;
}

// A decaying 16-bit mono sound at 8000 Hz, 0.3 seconds long.
Bytes Pluck() {
    // A fixed seed makes the sample the same on every run.
    std::mt19937 rng(5);
    Bytes data;
    for (int n = 0; n < 2400; ++n) {
        // The amplitude falls by 12 per frame, from 30000 to 1212 at the last frame.
        const int amplitude = 30000 - n * 12;
        PutLittle(data,
                  static_cast<std::uint32_t>(static_cast<int>(rng() % 2001) - 1000) *
                      static_cast<std::uint32_t>(amplitude) / 1000u,
                  2);
    }
    Bytes file = {'R', 'I', 'F', 'F'};
    // 36 counts "WAVE", the 24-byte fmt chunk and the 8-byte data chunk header.
    PutLittle(file, 36 + static_cast<std::uint32_t>(data.size()), 4);
    file.insert(file.end(), {'W', 'A', 'V', 'E', 'f', 'm', 't', ' '});
    // fmt: 16-byte chunk, PCM (1), mono, 8000 Hz, 16000 bytes a second (8000 × 2), 2-byte frames,
    // 16 bits.
    PutLittle(file, 16, 4);
    PutLittle(file, 1, 2);
    PutLittle(file, 1, 2);
    PutLittle(file, 8000, 4);
    PutLittle(file, 16000, 4);
    PutLittle(file, 2, 2);
    PutLittle(file, 16, 2);
    file.insert(file.end(), {'d', 'a', 't', 'a'});
    PutLittle(file, static_cast<std::uint32_t>(data.size()), 4);
    file.insert(file.end(), data.begin(), data.end());
    return file;
}

// Five voices, each a sample and an oscillator that every note restarts.
std::string Program() {
    std::string text = "{\n    midifile(\"song.mid\")\n    mix = 0\n";
    // Each voice accepts every channel and key; the wavegen kind cycles 1, 2, 3, 4, 1 across the
    // five voices.
    for (int v = 0; v < 5; ++v) {
        text +=
            "    midivoice([0:15], [0:127]) {\n"
            "        rate = midi(144, pitch(8000, 440))\n"
            "        pluck = midi(130, midi(146, sample(\"pluck.wav\", rate)))\n"
            "        osc = midi(146, wavegen(" +
            std::to_string(1 + v % 4) +
            ", midi(144, delta)))\n"
            "        level = midi(129, midi(145))\n"
            "        mix = mix + pluck[1] * level * 0.5 + osc * level * 0.25\n"
            "    }\n";
    }
    // At 8000 Hz with -e2.5 this gives 20000 frames of 2 bytes, the 40000 bytes checked below.
    text += "    outfile(\"out.raw\", 8000, 2, 1, mix)\n}\n";
    return text;
}

TEST(SongBlockLength, RandomSongsComeOutTheSameAtEveryBlockLengthOnEveryBackend) {
    const fs::path dir = test::ScratchDir();
    test::WriteFileBytes(dir / "pluck.wav", Pluck());
    const std::string program = Program();
    test::WriteFileBytes(dir / "voices.tvn", Bytes(program.begin(), program.end()));
    // A fixed seed draws the same three songs on every run.
    std::mt19937 rng(2024);
    for (int song = 0; song < 3; ++song) {
        test::WriteFileBytes(dir / "song.mid", RandomSong(rng));
        Bytes reference;
        // The first rendering made, interp at 8192, becomes the reference; every other backend and
        // length must equal it.
        for (const char* backend : {"interp", "native"}) {
            if (std::string(backend) == "native" && !NativeBackendAvailable()) continue;
            // Lengths such as 1, 37 and 64 do not divide the 20000 frames, so notes and tempo
            // changes fall inside blocks and at partial last blocks.
            for (const char* length : {"8192", "1", "37", "64", "100"}) {
                // Removing the old output means a run that writes nothing fails to read, rather
                // than being compared with the previous file.
                fs::remove(dir / "out.raw");
                const test::RunResult run = test::RunProgram(
                    test::Program::kVard, std::string("-e2.5 -l") + length + " voices.tvn",
                    {.dir = dir, .environment = std::string("VARD_BACKEND=") + backend});
                ASSERT_EQ(run.status, 0) << backend << " -l" << length << "\n" << run.out;
                const Bytes out = test::FileBytes(dir / "out.raw");
                ASSERT_EQ(out.size(), 2u * 20000u);
                // The reference must contain a nonzero byte, or silent output would pass every
                // comparison.
                if (reference.empty()) {
                    reference = out;
                    bool sounding = false;
                    for (std::uint8_t b : out) sounding = sounding || b != 0;
                    EXPECT_TRUE(sounding) << "song " << song;
                    continue;
                }
                ASSERT_EQ(out, reference)
                    << "song " << song << ", " << backend << ", block length " << length;
            }
        }
    }
}

}  // namespace
}  // namespace vard
