// Songs played through the vard command line on each backend: a MIDI file
// and a raw sample written here, a program with one sampled voice, and the
// rendered WAV file compared sample by sample with a model of what the notes
// must produce. Also the song's options (-m, -t, -e, -karaoke), the midifile
// statement, and the messages for songs that cannot be read.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "tests/support/module_builder.h"
#include "tests/support/program_run.h"
#include "vard/engine/backend/emitter.h"

namespace vard {
namespace {

using Bytes = std::vector<std::uint8_t>;
using korvel_test::FileBytes;
using korvel_test::TempDirectory;

// --- A small Standard MIDI File writer. ---

void PutBig(Bytes& out, std::uint32_t value, int bytes) {
    for (int k = bytes - 1; k >= 0; --k) out.push_back(static_cast<std::uint8_t>(value >> (8 * k)));
}

void PutVarLen(Bytes& out, std::uint32_t value) {
    Bytes groups{static_cast<std::uint8_t>(value & 0x7F)};
    while ((value >>= 7) != 0)
        groups.insert(groups.begin(), static_cast<std::uint8_t>(0x80 | (value & 0x7F)));
    out.insert(out.end(), groups.begin(), groups.end());
}

struct TrackEvent {
    std::uint32_t tick;
    Bytes bytes;  // status and data, or FF type length text
};

TrackEvent Note(std::uint32_t tick, bool on, int key, int velocity) {
    return {tick,
            {static_cast<std::uint8_t>(on ? 0x90 : 0x80), static_cast<std::uint8_t>(key),
             static_cast<std::uint8_t>(velocity)}};
}

TrackEvent Text(std::uint32_t tick, const std::string& text) {
    TrackEvent e{tick, {0xFF, 0x01, static_cast<std::uint8_t>(text.size())}};
    for (char c : text) e.bytes.push_back(static_cast<std::uint8_t>(c));
    return e;
}

Bytes MidiFile(std::uint16_t division, const std::vector<TrackEvent>& events) {
    Bytes track;
    std::uint32_t last = 0;
    for (const TrackEvent& e : events) {
        PutVarLen(track, e.tick - last);
        last = e.tick;
        track.insert(track.end(), e.bytes.begin(), e.bytes.end());
    }
    track.insert(track.end(), {0x00, 0xFF, 0x2F, 0x00});
    Bytes file{'M', 'T', 'h', 'd'};
    PutBig(file, 6, 4);
    PutBig(file, 0, 2);
    PutBig(file, 1, 2);
    PutBig(file, division, 2);
    file.insert(file.end(), {'M', 'T', 'r', 'k'});
    PutBig(file, static_cast<std::uint32_t>(track.size()), 4);
    file.insert(file.end(), track.begin(), track.end());
    return file;
}

// --- The voice and its model. ---

// Frame k of the sample holds 1 + k mod 100 (signed 8-bit); it plays one
// frame per output sample, so a note started at sample t gives frame n - t at
// sample n, times the velocity level.
constexpr int kFrames = 3000;

Bytes SampleBytes() {
    Bytes bytes;
    for (int k = 0; k < kFrames; ++k) bytes.push_back(static_cast<std::uint8_t>(1 + k % 100));
    return bytes;
}

// A note on starts the sample from its first frame, a note off stops it.
const char* const kProgram =
    "{\n"
    "midivoice([0],[0]) {\n"
    "  v = midi(145);\n"
    "  s = midi(146, midi(130, sample(\"click.raw\", pitch(22050), 1, 1)))[1];\n"
    "  out = s*v\n"
    "};\n"
    "outfile(\"out.wav\", 22050, 2, 1, out)\n"
    "}\n";

struct Sounding {
    int start, end;  // output samples [start, end) play frames 0, 1, ...
};

std::vector<std::int16_t> Model(int length, const std::vector<Sounding>& notes,
                                std::int32_t level) {
    std::vector<std::int16_t> out(static_cast<std::size_t>(length), 0);
    for (const Sounding& n : notes) {
        for (int s = n.start; s < n.end && s < length; ++s) {
            const std::int64_t frame = (1 + (s - n.start) % 100) * 256;
            out[static_cast<std::size_t>(s)] = static_cast<std::int16_t>((frame * level) >> 15);
        }
    }
    return out;
}

std::vector<std::int16_t> WavSamples(const Bytes& bytes) {
    std::vector<std::int16_t> samples;
    for (std::size_t i = 44; i + 1 < bytes.size(); i += 2)
        samples.push_back(static_cast<std::int16_t>(bytes[i] | bytes[i + 1] << 8));
    return samples;
}

class VardSongTest : public ::testing::TestWithParam<const char*> {
  protected:
    void SetUp() override {
        if (std::string(GetParam()) == "native" && !NativeBackendAvailable())
            GTEST_SKIP() << "no native backend in this build";
        test::WriteFileBytes("click.raw", SampleBytes());
        test::WriteFileText("voice.tvn", kProgram);
    }
    // Runs vard with the arguments; the console output lands in log. The
    // exit status must be `status`.
    void Vard(const std::string& arguments, int status = 0) {
        const test::RunResult run =
            test::RunProgram(test::Program::kVard, arguments,
                             {.environment = std::string("VARD_BACKEND=") + GetParam()});
        log = run.out;
        ASSERT_EQ(run.status, status) << arguments << "\n" << log;
    }

    TempDirectory dir;
    std::string log;
};

// 441 ticks a quarter at one quarter a second: 50 samples a tick. Blocks of
// 64 put the first note inside block 0 and the second on the first sample of
// block 25.
TEST_P(VardSongTest, NotesStartAndStopTheSampleAtTheirSamples) {
    test::WriteFileBytes("song.mid",
                         MidiFile(441, {Note(1, true, 60, 127), Note(4, false, 60, 64),
                                        Note(32, true, 60, 127), Note(40, false, 60, 64)}));
    Vard("-msong.mid -l64 -e -w voice.tvn");
    EXPECT_NE(log.find("Reading midi file song.mid"), std::string::npos) << log;

    // The song ends at sample 2000; -e alone runs two seconds beyond it.
    const int length = 2000 + 2 * 22050;
    // Velocity 127 at volume 127 is 126: level 126 × 32768 div 127.
    const std::vector<std::int16_t> expected = Model(length, {{50, 200}, {1600, 2000}}, 32509);
    const std::vector<std::int16_t> samples = WavSamples(FileBytes("out.wav"));
    ASSERT_EQ(samples.size(), expected.size()) << log;
    for (std::size_t s = 0; s < samples.size(); ++s)
        ASSERT_EQ(samples[s], expected[s]) << "sample " << s;
}

// -t0.1 skips 2205 samples: the note on at 2000 sounds from the first sample
// (the sample itself does not move with the skip), its note off keeps its
// place at 2500.
TEST_P(VardSongTest, StartTimeDeliversSkippedEventsAtTheFirstSample) {
    test::WriteFileBytes("song.mid",
                         MidiFile(441, {Note(40, true, 60, 127), Note(50, false, 60, 64)}));
    Vard("-msong.mid -t0.1 -e1 -w voice.tvn");
    const std::vector<std::int16_t> expected = Model(22050, {{0, 2500 - 2205}}, 32509);
    const std::vector<std::int16_t> samples = WavSamples(FileBytes("out.wav"));
    ASSERT_EQ(samples.size(), expected.size()) << log;
    for (std::size_t s = 0; s < samples.size(); ++s)
        ASSERT_EQ(samples[s], expected[s]) << "sample " << s;
}

TEST_P(VardSongTest, KaraokeShowsLyricsWithoutTheProgressLine) {
    test::WriteFileBytes("song.mid",
                         MidiFile(441, {Note(0, true, 60, 127), Text(1, "/Twin"), Text(2, "kle "),
                                        Text(3, "\\lit"), Text(4, "tle@star")}));
    Vard("-msong.mid -karaoke -e0.5 voice.tvn");
    EXPECT_NE(log.find("Executing ...\n\r\nTwinkle \r\nlittle\r\nstar"), std::string::npos) << log;
    EXPECT_EQ(log.find("Load:"), std::string::npos) << log;
}

// The first midifile statement reads its song when -m named none; -m wins
// over the statement.
TEST_P(VardSongTest, MidifileStatementReadsTheSongUnlessOneWasGiven) {
    test::WriteFileBytes("song.mid",
                         MidiFile(441, {Note(1, true, 60, 127), Note(4, false, 60, 64)}));
    // kProgram + 2: the program's text after its opening brace.
    test::WriteFileText("named.tvn", "{\nmidifile(\"song.mid\")\n" + std::string(kProgram + 2));
    Vard("-e -w named.tvn");
    EXPECT_NE(log.find("Reading midi file song.mid"), std::string::npos) << log;
    std::vector<std::int16_t> samples = WavSamples(FileBytes("out.wav"));
    EXPECT_EQ(samples, Model(200 + 2 * 22050, {{50, 200}}, 32509));

    test::WriteFileText("other.tvn", "{\nmidifile(\"absent.mid\")\n" + std::string(kProgram + 2));
    Vard("-msong.mid -e -w other.tvn");
    EXPECT_EQ(log.find("absent.mid"), std::string::npos) << log;
    samples = WavSamples(FileBytes("out.wav"));
    EXPECT_EQ(samples, Model(200 + 2 * 22050, {{50, 200}}, 32509));
}

TEST_P(VardSongTest, SongsThatCannotBeReadEndTheRunWithAMessage) {
    Bytes zeroDivision = MidiFile(441, {Note(1, true, 60, 127)});
    zeroDivision[12] = 0;
    zeroDivision[13] = 0;
    test::WriteFileBytes("zero.mid", zeroDivision);
    struct Case {
        std::string arguments;
        std::string message;
    };
    const Case cases[] = {
        {"-mabsent.mid -e1 voice.tvn", "Could not open file \"absent.mid\""},
        {"-mzero.mid -e1 voice.tvn", "Invalid division in midi file \"zero.mid\""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arguments);
        Vard(c.arguments, 1);
        EXPECT_NE(log.find(c.message), std::string::npos) << log;
        EXPECT_EQ(log.find("Executing"), std::string::npos) << log;
    }
}

INSTANTIATE_TEST_SUITE_P(Backends, VardSongTest, ::testing::Values("interp", "native"),
                         [](const auto& info) { return std::string(info.param); });

}  // namespace
}  // namespace vard
