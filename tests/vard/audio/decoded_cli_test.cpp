// sample and infile on files only the decoder reads, in the built vard: a
// 24-bit WAV and a FLAC file must play exactly as the 16-bit WAV of the
// same samples does, and a file nothing reads is refused with what its
// header says, or with the plain message when it has none.
#include <gtest/gtest.h>
#include <sndfile.h>

#include <cmath>
#include <fstream>
#include <string>
#include <vector>

#include "tests/support/byte_builder.h"
#include "tests/support/program_run.h"

namespace vard {
namespace {

using test::ProgramRun;
using vard::testing::Bytes;

constexpr int kFrames = 6000;

std::int16_t Sample(int frame, int channel) {
    return static_cast<std::int16_t>(
        std::lround((channel == 0 ? 20000.0 : 9000.0) * std::sin(frame * (0.01 + 0.02 * channel))));
}

Bytes Wave(unsigned bits, std::uint16_t tag = 1) {
    Bytes data;
    for (int f = 0; f < kFrames; ++f) {
        for (int c = 0; c < 2; ++c) {
            const auto s = static_cast<std::uint32_t>(static_cast<std::int32_t>(Sample(f, c)));
            if (bits == 16) data.Le16(s & 0xFFFF);
            if (bits == 24) data.Le24((s << 8) & 0xFFFFFF);
        }
    }
    const unsigned block = 2 * bits / 8;
    Bytes fmt;
    fmt.Le16(tag).Le16(2).Le32(8000).Le32(8000 * block).Le16(block).Le16(bits);
    Bytes body;
    body.Text("WAVE").Chunk("fmt ", fmt).Chunk("data", data);
    return Bytes().Chunk("RIFF", body);
}

bool WriteFlac(const std::string& path) {
    SF_INFO info{};
    info.samplerate = 8000;
    info.channels = 2;
    info.format = SF_FORMAT_FLAC | SF_FORMAT_PCM_16;
    SNDFILE* f = sf_open(path.c_str(), SFM_WRITE, &info);
    if (f == nullptr) return false;
    std::vector<short> frames;
    for (int i = 0; i < kFrames; ++i)
        for (int c = 0; c < 2; ++c) frames.push_back(Sample(i, c));
    sf_writef_short(f, frames.data(), kFrames);
    sf_close(f);
    return true;
}

// A song of one note at its start, long enough for the whole sample.
Bytes OneNoteSong() {
    Bytes track;
    track.U8(0).U8(0x90).U8(60).U8(100).U8(0x83).U8(0x60).U8(0x80).U8(60).U8(0);
    track.U8(0).U8(0xFF).U8(0x2F).U8(0);
    return Bytes().Chunk("MThd", Bytes().Be16(0).Be16(1).Be16(96), true).Chunk("MTrk", track, true);
}

std::string Program(const std::string& sampled, const std::string& streamed) {
    return "{\n midifile(\"one.mid\")\n mix = 0\n midivoice([0], [0:127]) {\n"
           "  s = midi(146, sample(\"" +
           sampled +
           "\", pitch(8000)))\n  mix = mix + s[2]\n }\n"
           " f = infile(\"" +
           streamed + "\")\n outfile(\"out.raw\", 8000, 2, 2, mix, f[1])\n}\n";
}

TEST(DecodedSoundRun, DecodedFilesPlayAsTheirSixteenBitWave) {
    ProgramRun run("decoded");
    const auto here = [&run](const char* name) { return (run.dir() / name).string(); };
    Wave(16).WriteTo(here("ref.wav"));
    Wave(24).WriteTo(here("deep.wav"));
    ASSERT_TRUE(WriteFlac(here("packed.flac")));
    OneNoteSong().WriteTo(here("one.mid"));

    std::ofstream(run.dir() / "ref.tvn") << Program("ref.wav", "ref.wav");
    ASSERT_EQ(run.Vard("-e0.5 ref.tvn"), 0) << run.console();
    const std::vector<std::uint8_t> reference = run.Bytes("out.raw");
    ASSERT_EQ(reference.size(), 4000u * 4);
    int loud = 0;
    for (std::int16_t s : test::Samples16(reference)) loud = std::max(loud, std::abs(int{s}));
    ASSERT_GT(loud, 8000) << "the reference is not silent";

    std::ofstream(run.dir() / "decoded.tvn") << Program("deep.wav", "packed.flac");
    ASSERT_EQ(run.Vard("-e0.5 decoded.tvn"), 0) << run.console();
    EXPECT_EQ(run.Bytes("out.raw"), reference);
}

TEST(DecodedSoundRun, FilesNothingReadsAreRefusedWithWhatTheyHold) {
    ProgramRun run("refused");
    Wave(4, 2).WriteTo((run.dir() / "adpcm.wav").string());
    Bytes().Fill(400, 0x21).WriteTo((run.dir() / "raw.pcm").string());
    struct Case {
        std::string statement;
        std::string message;
    };
    const Case cases[] = {
        {"a = infile(\"adpcm.wav\")",
         "Cannot resolve wave format of file \"adpcm.wav\" (compressed data, format tag 0x0002) "
         "at line 1"},
        {"a = infile(\"raw.pcm\")", "Cannot resolve wave format of file \"raw.pcm\" at line 1"},
    };
    for (const Case& c : cases) {
        std::ofstream(run.dir() / "p.tvn") << "{ " << c.statement << " }\n";
        EXPECT_NE(run.Vard("-e0.1 p.tvn"), 0);
        EXPECT_NE(run.console().find(c.message + "\n"), std::string::npos) << run.console();
    }
    // With a format given, a file is read as it stands, header and all.
    std::ofstream(run.dir() / "p.tvn")
        << "{ a = infile(\"adpcm.wav\", 8000, 2, 1) outfile(\"o.raw\", 8000, 2, 1, a[1]) }\n";
    EXPECT_EQ(run.Vard("-e0.1 p.tvn"), 0) << run.console();
}

}  // namespace
}  // namespace vard
