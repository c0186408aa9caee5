// The sound-source built-ins as the compiler sees them: what each call
// builds, the sample cache, delay taps and channel indexes, the messages for
// every rejected argument, and whole programs that stream and load sound
// files built here, run through the code buffer.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "tests/support/byte_builder.h"
#include "tests/support/compile_harness.h"
#include "tests/support/files.h"
#include "vard/compiler/builtins.h"
#include "vard/compiler/sample_cache.h"
#include "vard/engine/average_delay_nodes.h"
#include "vard/engine/sample_nodes.h"
#include "vard/engine/wave_nodes.h"

namespace vard {
namespace {

using vard::testing::Bytes;

// A canonical PCM WAV: "fmt " of 16 bytes, optional extra chunks before and
// after the data.
Bytes Wave(unsigned channels, unsigned bytesPerSample, std::uint32_t rate, const Bytes& data,
           const Bytes& between = {}, const Bytes& after = {}) {
    Bytes fmt;
    fmt.Le16(1).Le16(channels).Le32(rate).Le32(rate * channels * bytesPerSample);
    fmt.Le16(channels * bytesPerSample).Le16(8 * bytesPerSample);
    Bytes body;
    body.Text("WAVE").Chunk("fmt ", fmt).Append(between).Chunk("data", data).Append(after);
    Bytes file;
    return file.Chunk("RIFF", body);
}

Bytes Samples16(const std::vector<int>& values) {
    Bytes b;
    for (int v : values) b.Le16(static_cast<unsigned>(v) & 0xFFFF);
    return b;
}

// Tests of this file run in parallel processes in one folder: a fixture is
// written under a name of its own and renamed into place, so that no test
// ever reads a half-written file.
void Place(const Bytes& bytes, const std::string& name) {
    const std::string scratch = name + "." + std::to_string(::getpid());
    bytes.WriteTo(scratch);
    std::rename(scratch.c_str(), name.c_str());
}

// Makes the fixtures every test of this file names, in the test's folder.
class SourcesCompile : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        Place(Samples16({1, 2, 3, 4, 5, 6, 7, 8}), "src_raw8.bin");
        Place(Wave(1, 2, 8000, Samples16({100, 200, 300, 400}),
                   Bytes().Chunk("LIST", Bytes().Text("xyz")),
                   Bytes().Chunk("junk", Bytes().Fill(6, 0x7F))),
              "src_mono16.wav");
        Place(Wave(1, 1, 4000, Bytes().U8(0x80).U8(0xA0).U8(0x60).U8(0x90)), "src_mono8.wav");
        Place(Wave(2, 2, 8000, Bytes()), "src_empty.wav");
        // A recording whose data chunk size was never filled in.
        Place(Wave(1, 2, 8000, Bytes(), {}, Samples16({7, -8, 9})), "src_open16.wav");
        Place(Wave(1, 1, 8000, Bytes().U8(0x00).U8(0x7F).U8(0x80).U8(0xFF).U8(0x81)),
              "src_odd8.wav");
        // A Creative Voice file of 8000 frames a second (time constant 131)
        // with a second block that is not played.
        Bytes voc;
        voc.Text("Creative Voice File").U8(0x1A).Le16(26).Le16(0x010A).Le16(0x1129);
        voc.U8(1).Le24(2 + 3).U8(131).U8(0).U8(0x80).U8(0xC0).U8(0x40);
        voc.U8(1).Le24(2 + 2).U8(131).U8(0).U8(0xFF).U8(0xFF).U8(0);
        Place(voc, "src_voice.voc");
        Place(Wave(3, 1, 8000, Bytes().U8(0x80).U8(0x90).U8(0xA0).U8(0x70).U8(0x60).U8(0x50)),
              "src_three.wav");
    }
};

TEST_F(SourcesCompile, AverageOfNoWindowIsItsInput) {
    auto c = test::Compile(
        "{ x = midi(1)\n a = average(x, 0)\n b = average(x, 0.9)\n w = average(x, 1)\n"
        " v = average(x, 65535) }");
    EXPECT_EQ(c->Symbol("a"), c->Symbol("x"));
    EXPECT_EQ(c->Symbol("b"), c->Symbol("x"));
    auto* w = dynamic_cast<AverageNode*>(c->Symbol("w"));
    auto* v = dynamic_cast<AverageNode*>(c->Symbol("v"));
    ASSERT_NE(w, nullptr);
    ASSERT_NE(v, nullptr);
    EXPECT_EQ(w->windowLength(), 1);
    EXPECT_EQ(v->windowLength(), 65535);
}

TEST_F(SourcesCompile, DelaysTapsGeneratorsAndRates) {
    auto c = test::Compile(
        "{ x = midi(1)\n d = delay(x, 1)\n t = d[0.25]\n u = delay(x, 0.5, sec(0.1))[0.5]\n"
        " f = delta\n g = delta(440)\n w = wavegen(131, g)\n p = pitch(8000, 130.8128) }");
    auto* d = dynamic_cast<DelayNode*>(c->Symbol("d"));
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->maxTime(), 1.0f);
    EXPECT_NE(dynamic_cast<DelayTapNode*>(c->Symbol("t")), nullptr);
    EXPECT_NE(dynamic_cast<DelayTapNode*>(c->Symbol("u")), nullptr);
    auto* f = dynamic_cast<DeltaNode*>(c->Symbol("f"));
    auto* g = dynamic_cast<DeltaNode*>(c->Symbol("g"));
    ASSERT_NE(f, nullptr);
    ASSERT_NE(g, nullptr);
    EXPECT_EQ(f->frequency(), 0.0f);
    EXPECT_EQ(g->frequency(), 440.0f);
    auto* w = dynamic_cast<WavegenNode*>(c->Symbol("w"));
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(w->kind(), 131);
    auto* p = dynamic_cast<PitchNode*>(c->Symbol("p"));
    ASSERT_NE(p, nullptr);
    // The natural frequency keeps its fraction.
    EXPECT_NEAR(p->frequency(), 130.8128, 1e-3);
    EXPECT_TRUE(IsNoteOnTarget(f));
    EXPECT_TRUE(IsNoteOnTarget(p));
    EXPECT_FALSE(IsNoteOnTarget(w));
}

TEST_F(SourcesCompile, TheSameSampleFileIsLoadedOnce) {
    auto c = test::Compile(
        "{ a = sample(\"src_mono16.wav\", pitch(1))\n"
        " b = sample(\"src_mono16.wav\", pitch(2), 1, 2)\n"
        " r = sample(\"src_raw8.bin\", pitch(1), 2, 1, 7) }");
    auto* a = dynamic_cast<SampleNode*>(c->Symbol("a"));
    auto* b = dynamic_cast<SampleNode*>(c->Symbol("b"));
    auto* r = dynamic_cast<SampleNode*>(c->Symbol("r"));
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(c->compiler->Samples().Count(), 2u);
    EXPECT_EQ(c->pool.blockTable().Count(), 2u);
    // Only the data chunk: four 16-bit frames; the second call reads the same
    // eight bytes as two-channel 8-bit frames.
    EXPECT_EQ(a->frameCount(), 4);
    EXPECT_EQ(b->frameCount(), 4);
    EXPECT_EQ(b->channelCount(), 2);
    EXPECT_EQ(a->loopFrame(), -1);
    EXPECT_EQ(r->frameCount(), 8);
    EXPECT_EQ(r->loopFrame(), 7);
    EXPECT_TRUE(a->isIndexable());
}

// Compiles and runs a program in blocks of 4 samples, then answers what file
// out holds.
std::vector<std::uint8_t> RunProgram(const std::string& program, const std::string& out,
                                     int blocks) {
    auto c = test::Compile(program);
    EXPECT_EQ(c->code->Prepare(4, c->settings.sampleRate, c->settings.renderFlags), 0);
    for (int b = 0; b < blocks; ++b) {
        EXPECT_EQ(c->code->BeginBlock(4), 0);
        EXPECT_TRUE(c->code->Run(4));
    }
    c.reset();  // closes the output file
    return test::FileBytes(out);
}

TEST_F(SourcesCompile, AMidiValueThatIsASampleIsRegisteredAndThenIndexed) {
    auto c = test::Compile(
        "{ midivoice([0], [0]) { v = midi(146, sample(\"src_mono16.wav\", pitch(1)))[1] } }",
        test::EverythingUsed());
    ASSERT_EQ(c->voices.size(), 1u);
    ASSERT_EQ(c->voices[0].components.size(), 1u);
    EXPECT_EQ(c->voices[0].components[0].status, 146);
    EXPECT_TRUE(test::IsA<SampleNode>(c->voices[0].components[0].node));
    EXPECT_TRUE(test::IsA<SampleChannelNode>(c->Symbol("v")));
}

TEST_F(SourcesCompile, ADataChunkOfNoLengthRunsToTheEndOfTheFile) {
    auto c = test::Compile("{ a = sample(\"src_open16.wav\", pitch(1)) }");
    auto* a = dynamic_cast<SampleNode*>(c->Symbol("a"));
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->frameCount(), 3);
    SampleCache& cache = c->compiler->Samples();
    ASSERT_EQ(cache.Count(), 1u);
    const std::uint8_t* p = c->pool.Bytes() + c->pool.BlockOffset(cache[0].handle);
    EXPECT_EQ(std::vector<std::uint8_t>(p, p + cache[0].length), Samples16({7, -8, 9}).Data());
    // Streamed, the same bytes follow the carry frame.
    const auto bytes =
        RunProgram("{ outfile(\"src_out6.raw\", 8000, 2, 1, infile(\"src_open16.wav\")[1]) }",
                   "src_out6.raw", 2);
    EXPECT_EQ(bytes, Samples16({0, 7, -8, 9, 0, 0, 0, 0}).Data());
}

TEST_F(SourcesCompile, InfileOfAWavePlaysOnlyItsData) {
    // At the file's own rate: the carry frame, then 100 to 400, then the end;
    // neither the header nor the chunks around the data are heard.
    const auto bytes =
        RunProgram("{ outfile(\"src_out1.raw\", 8000, 2, 1, infile(\"src_mono16.wav\")[1]) }",
                   "src_out1.raw", 3);
    EXPECT_EQ(bytes, Samples16({0, 100, 200, 300, 400, 0, 0, 0, 0, 0, 0, 0}).Data());
}

TEST_F(SourcesCompile, InfileConvertsUnsignedEightBitAtItsRate) {
    // 0x80, 0xA0, 0x60, 0x90 are 0, 32, -32 and 16. At 4000 Hz played at
    // 8000 Hz in high quality every other sample lies halfway between frames.
    const auto bytes =
        RunProgram("{ outfile(\"src_out2.raw\", 8000, 2, 1, infile(\"src_mono8.wav\")[1]) }",
                   "src_out2.raw", 4);
    EXPECT_EQ(
        bytes,
        Samples16({0, 0, 0, 4096, 8192, 0, -8192, -2048, 4096, 2048, 0, 0, 0, 0, 0, 0}).Data());
}

TEST_F(SourcesCompile, HeaderlessFilesWithAnExplicitFormatStartAtTheirFirstByte) {
    const auto bytes = RunProgram(
        "{ outfile(\"src_out3.raw\", 8000, 2, 2, infile(\"src_raw8.bin\", 8000, 2, 2)[2],"
        " infile(\"src_raw8.bin\", 8000, 2, 2)[1]) }",
        "src_out3.raw", 2);
    EXPECT_EQ(bytes, Samples16({0, 0, 2, 1, 4, 3, 6, 5, 8, 7, 0, 0, 0, 0, 0, 0}).Data());
}

TEST_F(SourcesCompile, UnsignedSampleDataIsConvertedOnLoadingToTheLastByte) {
    auto c = test::Compile(
        "{ a = sample(\"src_mono8.wav\", pitch(1))\n b = sample(\"src_odd8.wav\", pitch(1)) }");
    SampleCache& cache = c->compiler->Samples();
    ASSERT_EQ(cache.Count(), 2u);
    std::vector<std::vector<std::uint8_t>> loaded;
    for (std::size_t i = 0; i < cache.Count(); ++i) {
        const std::uint8_t* p = c->pool.Bytes() + c->pool.BlockOffset(cache[i].handle);
        loaded.emplace_back(p, p + cache[i].length);
    }
    // Sorted by path: src_mono8.wav, then src_odd8.wav.
    EXPECT_EQ(loaded[0], (std::vector<std::uint8_t>{0x00, 0x20, 0xE0, 0x10}));
    EXPECT_EQ(loaded[1], (std::vector<std::uint8_t>{0x80, 0xFF, 0x00, 0x7F, 0x01}));
}

TEST_F(SourcesCompile, InfileOfACreativeVoiceFilePlaysItsFirstBlock) {
    const auto bytes =
        RunProgram("{ outfile(\"src_out4.raw\", 8000, 2, 1, infile(\"src_voice.voc\")[1]) }",
                   "src_out4.raw", 2);
    EXPECT_EQ(bytes, Samples16({0, 0, 16384, -16384, 0, 0, 0, 0}).Data());
}

TEST_F(SourcesCompile, FramesOfThreeChannelsAreIndexedByMultiplication) {
    const auto bytes = RunProgram(
        "{ t = infile(\"src_three.wav\")\n"
        " outfile(\"src_out5.raw\", 8000, 2, 2, t[3], t[2]) }",
        "src_out5.raw", 1);
    EXPECT_EQ(bytes, Samples16({0, 0, 8192, 4096, -12288, -8192, 0, 0}).Data());
}

struct MessageCase {
    std::string program;
    std::string message;
};

void PrintTo(const MessageCase& c, std::ostream* os) {
    *os << c.program;
}

class SourcesMessage : public ::testing::TestWithParam<MessageCase> {
  protected:
    void SetUp() override {
        Place(Samples16({1, 2, 3, 4}), "src_raw.bin");
        Place(Wave(2, 2, 8000, Bytes()), "src_empty.wav");
    }
};

TEST_P(SourcesMessage, EndsWithTheMessage) {
    test::ExpectMessage(GetParam().program, GetParam().message, test::EverythingUsed());
}

INSTANTIATE_TEST_SUITE_P(
    Program, SourcesMessage,
    ::testing::Values(
        // average: windows beyond 65535, negative windows included.
        MessageCase{"{ x = midi(1) a = average(x, 65535 + 1) }", "Range error at line 1"},
        MessageCase{"{ x = midi(1) a = average(x, -1) }", "Range error at line 1"},
        MessageCase{"{ x = midi(1) a = average(x, x) }", "Constant expected at line 1"},
        // delay and its taps.
        MessageCase{"{ x = midi(1) a = delay(x, 0) }", "Range error at line 1"},
        MessageCase{"{ x = midi(1) a = delay(x, -1) }", "Range error at line 1"},
        MessageCase{"{ x = midi(1) a = delay(x, x) }", "Constant expected at line 1"},
        MessageCase{"{ x = midi(1) d = delay(x, 1) a = d[1.5] }", "Range error at line 1"},
        MessageCase{"{ x = midi(1) d = delay(x, 1) a = d[0] }", "Range error at line 1"},
        MessageCase{"{ x = midi(1) d = delay(x, 1) a = d[x] }", "Constant expected at line 1"},
        MessageCase{"{ x = midi(1) a = x[1] }", "Invalid indexing at line 1"},
        // wavegen kinds and delta.
        MessageCase{"{ a = wavegen(0, delta(1)) }", "Range error at line 1"},
        MessageCase{"{ a = wavegen(5, delta(1)) }", "Range error at line 1"},
        MessageCase{"{ a = wavegen(133, delta(1)) }", "Range error at line 1"},
        MessageCase{"{ a = wavegen(256 + 1, delta(1)) }", "Range error at line 1"},
        MessageCase{"{ a = delta() }", "Syntax error at line 1"},
        MessageCase{"{ a = wavegen 1 }", "\"(\" expected at line 1"},
        // pitch.
        MessageCase{"{ a = pitch(8000, 0) }", "Range error at line 1"},
        MessageCase{"{ a = pitch(8000, 0.00001) }", "Range error at line 1"},
        // infile.
        MessageCase{"{ a = infile(\"src_none.wav\")[1] }",
                    "Could not open file \"src_none.wav\" at line 1"},
        MessageCase{"{ a = infile(\"src_raw.bin\")[1] }",
                    "Cannot resolve wave format of file \"src_raw.bin\" at line 1"},
        MessageCase{"{ a = infile(\"src_raw.bin\", 22050)[1] }",
                    "Cannot resolve wave format of file \"src_raw.bin\" at line 1"},
        MessageCase{"{ a = infile(\"src_raw.bin\", 22050, 2)[1] }", "\",\" expected at line 1"},
        MessageCase{"{ a = infile(\"src_raw.bin\", 22050, 3, 1)[1] }", "Range error at line 1"},
        MessageCase{"{ a = infile(\"src_raw.bin\", 22050, 2, 2)[3] }",
                    "Invalid indexing at line 1"},
        MessageCase{"{ a = infile(\"src_raw.bin\", 22050, 2, 2)[0] }",
                    "Invalid indexing at line 1"},
        MessageCase{"{ a = abs(infile(\"src_raw.bin\", 22050, 2, 1)) }",
                    "Invalid reference at line 1"},
        // sample.
        MessageCase{"{ a = sample(\"src_raw.bin\", pitch(1))[1] }",
                    "Cannot resolve wave format of file \"src_raw.bin\" at line 1"},
        MessageCase{"{ a = sample(\"src_none.raw\", pitch(1))[1] }",
                    "Could not open file \"src_none.raw\" at line 1"},
        // The loop position counts frames: four 16-bit frames.
        MessageCase{"{ a = sample(\"src_raw.bin\", pitch(1), 2, 1, 4)[1] }",
                    "Range error at line 1"},
        MessageCase{"{ a = sample(\"src_raw.bin\", pitch(1), 2, 1, 3 }",
                    "\")\" expected at line 1"},
        // An empty data chunk holds no sample.
        MessageCase{"{ a = sample(\"src_empty.wav\", pitch(1))[1] }",
                    "Cannot resolve wave format of file \"src_empty.wav\" at line 1"},
        // Note-ons drive delta and pitch only.
        MessageCase{"{ midivoice([0], [0]) { a = midi(144, wavegen(1, delta)) } }",
                    "Note-on value must be a delta or pitch at line 1"}));

TEST(SourcesNoteOn, DeltaAndPitchFollowNoteOns) {
    auto c = test::Compile(
        "{ midivoice([0], [0]) { f = midi(144, delta) p = midi(144, pitch(8000, 261)) } }",
        test::EverythingUsed());
    EXPECT_NE(dynamic_cast<DeltaNode*>(c->Symbol("f")), nullptr);
    EXPECT_NE(dynamic_cast<PitchNode*>(c->Symbol("p")), nullptr);
}

}  // namespace
}  // namespace vard
