// Sample playback on every backend: gates at times inside a block (the calls
// the MIDI player makes), the end of a sample, loops, plain and interpolated
// reads, frames of any size, streamed files at other rates across block
// boundaries and their end, and playback rates.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <vector>

#include "tests/support/sources_engine_harness.h"
#include "vard/engine/sample_nodes.h"

namespace vard::test {
namespace {

using Samples = std::vector<std::int32_t>;
using Bytes = std::vector<std::uint8_t>;

constexpr std::uint16_t kClip = 1;
constexpr std::uint16_t kClipAndQuality = 3;

class SampleSourceTest : public ::testing::TestWithParam<BackendKind> {
  protected:
    ConstNode* K(std::int32_t v) { return code.Make<ConstNode>(v); }
    SampleNode* Sample(const Bytes& data, std::uint8_t bytes, std::uint16_t channels,
                       SignalNode* rate, std::int32_t loop = -1) {
        const std::uint16_t handle = PoolBytes(engine.pool, data);
        const std::int32_t frames = static_cast<std::int32_t>(data.size() / (bytes * channels));
        return code.Make<SampleNode>(bytes, channels, rate, handle, frames, loop);
    }
    // Opens the sample at time on (and closes it at time off when given) in
    // the block of that number.
    void Gate(SampleNode* sample, int block, std::int32_t on, int offBlock = -1,
              std::int32_t off = 0) {
        code.Make<ScheduleNode>([=](int b) {
            if (b == block) sample->GateAt(true, on);
            if (b == offBlock) sample->GateAt(false, off);
        });
    }
    Samples Run(SignalNode* node, std::int32_t length, int blocks, std::uint16_t flags = kClip,
                double rate = 8000.0) {
        ProbeNode* probe = code.Make<ProbeNode>(node);
        EXPECT_TRUE(RunBlocks(code, length, blocks, flags, rate));
        return probe->samples;
    }

    Engine engine{GetParam()};
    CodeBuffer& code = engine.code;
};

TEST_P(SampleSourceTest, AStoppedSampleIsConstantSilence) {
    SampleNode* s = Sample(Words({100, 200, 300}), 2, 1, K(65536));
    SampleChannelNode* ch = code.Make<SampleChannelNode>(s, 0);
    EXPECT_EQ(Run(ch, 4, 2), Samples(8, 0));
    EXPECT_TRUE(s->isConst());
    EXPECT_TRUE(ch->isConst());
}

TEST_P(SampleSourceTest, GateOnAtZeroPlaysFromFrameZeroUntilTheEnd) {
    // Six 16-bit frames: reads end at frame 6 - 2 (the frame size) = 4.
    SampleNode* s = Sample(Words({100, 200, 300, 400, 500, 600}), 2, 1, K(65536));
    SampleChannelNode* ch = code.Make<SampleChannelNode>(s, 0);
    Gate(s, 0, 0);
    EXPECT_EQ(Run(ch, 4, 3), (Samples{100, 200, 300, 400, 0, 0, 0, 0, 0, 0, 0, 0}));
    // From the block after the end on the sample generates no code.
    EXPECT_TRUE(s->isConst());
}

TEST_P(SampleSourceTest, GatesInsideABlockActAtTheirSample) {
    SampleNode* s = Sample(Words({1, 2, 3, 4, 5, 6, 7, 8, 9, 10}), 2, 1, K(65536));
    SampleChannelNode* ch = code.Make<SampleChannelNode>(s, 0);
    // On at sample 2 of block 0, off at sample 3 of block 1.
    Gate(s, 0, 2, 1, 3);
    EXPECT_EQ(Run(ch, 5, 3), (Samples{0, 0, 1, 2, 3, 4, 5, 6, 0, 0, 0, 0, 0, 0, 0}));
    EXPECT_TRUE(s->isConst());
}

TEST_P(SampleSourceTest, ANoteRestartsThePlayingSample) {
    SampleNode* s = Sample(Words({1, 2, 3, 4, 5, 6, 7, 8}), 2, 1, K(65536));
    SampleChannelNode* ch = code.Make<SampleChannelNode>(s, 0);
    code.Make<ScheduleNode>([=](int b) {
        if (b == 0) s->GateAt(true, 0);
        if (b == 1) s->GateAt(true, 1);
    });
    EXPECT_EQ(Run(ch, 3, 2), (Samples{1, 2, 3, 4, 1, 2}));
}

TEST_P(SampleSourceTest, ALoopWrapsAtItsEndAndStopsAtTheNoteOff) {
    // Eight 8-bit frames, loop from frame 2: the wrap comes when the frame
    // index reaches 8 - 1.
    SampleNode* s = Sample({10, 20, 30, 40, 50, 60, 70, 80}, 1, 1, K(65536), 2);
    SampleChannelNode* ch = code.Make<SampleChannelNode>(s, 0);
    Gate(s, 0, 0, 2, 2);
    Samples expected;
    for (int v :
         {10, 20, 30, 40, 50, 60, 70, 30, 40, 50, 60, 70, 30, 40, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}) {
        expected.push_back(v * 256);
    }
    EXPECT_EQ(Run(ch, 6, 4), expected);
    EXPECT_TRUE(s->isConst());
}

TEST_P(SampleSourceTest, ANoteOffAtTheStartOfABlockSilencesALoopAtOnce) {
    SampleNode* s = Sample({1, 2, 3, 4}, 1, 1, K(65536), 0);
    SampleChannelNode* ch = code.Make<SampleChannelNode>(s, 0);
    Gate(s, 0, 0, 1, 0);
    EXPECT_EQ(Run(ch, 4, 2), (Samples{256, 512, 768, 256, 0, 0, 0, 0}));
}

TEST_P(SampleSourceTest, HalfRateInterpolatesEightBitDataInHighQuality) {
    const Bytes data = {0, 100, 50, static_cast<std::uint8_t>(-20), 7, 7};
    struct Case {
        std::uint16_t flags;
        std::int32_t rate;
        Samples expected;
    };
    const Case cases[] = {
        // Halfway values: s0 × 256 + 2 × (s1 - s0) × (fraction >> 9).
        {kClipAndQuality, 32768, {0, 12800, 25600, 19200, 12800, 3840, -5120, -1664, 1792, 1792}},
        // Without high quality the frame below the position is read.
        {kClip, 32768, {0, 0, 25600, 25600, 12800, 12800, -5120, -5120, 1792, 1792}},
        // Whole frames are never interpolated.
        {kClipAndQuality, 65536, {0, 25600, 12800, -5120, 1792, 0, 0, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        Engine e{GetParam()};
        const std::uint16_t handle = PoolBytes(e.pool, data);
        SampleNode* s = e.code.Make<SampleNode>(1, 1, e.code.Make<ConstNode>(c.rate), handle,
                                                static_cast<std::int32_t>(data.size()), -1);
        ProbeNode* probe = e.code.Make<ProbeNode>(e.code.Make<SampleChannelNode>(s, 0));
        e.code.Make<ScheduleNode>([=](int b) {
            if (b == 0) s->GateAt(true, 0);
        });
        ASSERT_TRUE(RunBlocks(e.code, 10, 1, c.flags, 8000.0));
        EXPECT_EQ(probe->samples, c.expected) << "flags " << c.flags << " rate " << c.rate;
    }
}

TEST_P(SampleSourceTest, TheEightBitDifferenceWraps) {
    // From 127 to -128 is a difference of +1 in 8 bits.
    const Bytes data = {127, 0x80, 0, 0};
    SampleNode* s = Sample(data, 1, 1, K(32768));
    Gate(s, 0, 0);
    EXPECT_EQ(Run(code.Make<SampleChannelNode>(s, 0), 2, 1, kClipAndQuality),
              (Samples{32512, 32512 + 128}));
}

TEST_P(SampleSourceTest, SixteenBitDataIsNeverInterpolated) {
    SampleNode* s = Sample(Words({1000, 3000, -1000, 0, 0, 0}), 2, 1, K(32768));
    Gate(s, 0, 0);
    EXPECT_EQ(Run(code.Make<SampleChannelNode>(s, 0), 6, 1, kClipAndQuality),
              (Samples{1000, 1000, 3000, 3000, -1000, -1000}));
}

TEST_P(SampleSourceTest, ChannelsOfFramesOfAnySize) {
    // Three 8-bit channels (a frame of 3 bytes, indexed by multiplication)
    // and two 16-bit channels.
    SampleNode* three =
        Sample({1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18}, 1, 3, K(65536));
    SampleNode* stereo = Sample(Words({-1, 1, -2, 2, -3, 3, -4, 4, -5, 5, -6, 6}), 2, 2, K(65536));
    ProbeNode* middle = code.Make<ProbeNode>(code.Make<SampleChannelNode>(three, 1));
    ProbeNode* right = code.Make<ProbeNode>(code.Make<SampleChannelNode>(stereo, 1));
    ProbeNode* left = code.Make<ProbeNode>(code.Make<SampleChannelNode>(stereo, 0));
    Gate(three, 0, 0);
    Gate(stereo, 0, 0);
    ASSERT_TRUE(RunBlocks(code, 4, 1, kClip, 8000.0));
    // Six frames of 3 bytes end at frame 3; six of 4 bytes at frame 2.
    EXPECT_EQ(middle->samples, (Samples{512, 1280, 2048, 0}));
    EXPECT_EQ(left->samples, (Samples{-1, -2, 0, 0}));
    EXPECT_EQ(right->samples, (Samples{1, 2, 0, 0}));
}

TEST_P(SampleSourceTest, FractionalRatesCarryIntoTheFrameIndex) {
    // 1.25 frames per sample: positions 0, 1.25, 2.5, 3.75, 5.
    SampleNode* s = Sample(Words({0, 10, 20, 30, 40, 50, 60, 70, 80}), 2, 1, K(81920));
    Gate(s, 0, 0);
    EXPECT_EQ(Run(code.Make<SampleChannelNode>(s, 0), 6, 1), (Samples{0, 10, 20, 30, 50, 60}));
}

TEST_P(SampleSourceTest, PitchSetsTheRateOfANote) {
    // A sound recorded at 11025 frames per second with natural frequency 440,
    // played at 22050 Hz: half a frame per sample, a whole one an octave up.
    PitchNode* pitch = code.Make<PitchNode>(11025.0f, 440.0f);
    SampleNode* s = Sample(Words({0, 100, 200, 300, 400, 500, 600, 700, 800, 900}), 2, 1, pitch);
    code.Make<ScheduleNode>([=](int b) {
        if (b == 0) s->GateAt(true, 0);
        if (b == 1) pitch->SetParamAt(880.0f, 2);
    });
    EXPECT_EQ(Run(code.Make<SampleChannelNode>(s, 0), 4, 3, kClip, 22050.0),
              (Samples{0, 0, 100, 100, 200, 200, 300, 400, 500, 600, 700, 0}));
    EXPECT_EQ(pitch->value(), 65536);
    EXPECT_TRUE(pitch->isConst());
}

TEST_P(SampleSourceTest, PitchRatiosAreReals) {
    PitchNode* tuned = code.Make<PitchNode>(8000.0f, 130.8128f);
    PitchNode* plain = code.Make<PitchNode>(22050.0f, 1.0f);
    code.Make<ProbeNode>(tuned);
    code.Make<ProbeNode>(plain);
    ASSERT_TRUE(RunBlocks(code, 1, 1, kClip, 22050.0));
    // Before any note the sound plays at its own rate.
    EXPECT_EQ(tuned->value(), 23777);  // round(65536 × 8000 / 22050)
    EXPECT_EQ(plain->value(), 65536);
    tuned->SetParamAt(261.6256f, 0);
    EXPECT_EQ(tuned->value(), 47554);  // an octave up
}

// A scratch file holding bytes, open for reading.
std::FILE* TempFile(const Bytes& bytes) {
    std::FILE* f = std::tmpfile();
    if (f == nullptr) return nullptr;
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::rewind(f);
    return f;
}

Bytes Ramp16(int frames, int step) {
    std::vector<std::int16_t> s;
    for (int i = 1; i <= frames; ++i) s.push_back(static_cast<std::int16_t>(i * step));
    return Words(s);
}

struct StreamCase {
    float fileRate;
    Samples expected;
};

TEST_P(SampleSourceTest, FilesStreamAtTheirRateAcrossBlocksToTheirEnd) {
    // Eleven frames 10, 20, ... 110; blocks of 4 samples at 8000 Hz. Frame 0
    // of each block is the last frame of the one before (zero at first).
    const StreamCase cases[] = {
        {4000.0f, {0, 0, 10, 10, 20, 20, 30, 30, 40, 40, 50, 50, 60, 60, 70, 70}},
        {16000.0f, {0, 20, 40, 60, 80, 100, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
        {8000.0f, {0, 10, 20, 30, 40, 50, 60, 70, 80, 90, 100, 110, 0, 0, 0, 0}},
    };
    for (const StreamCase& c : cases) {
        Engine e{GetParam()};
        FileInputNode* file =
            e.code.Make<FileInputNode>(TempFile(Ramp16(11, 10)), 0, 22, c.fileRate, 2, 1, false);
        ChannelSelectNode* ch = e.code.Make<ChannelSelectNode>(file, 0);
        ProbeNode* probe = e.code.Make<ProbeNode>(ch);
        ASSERT_TRUE(RunBlocks(e.code, 4, 4, kClip, 8000.0));
        EXPECT_EQ(probe->samples, c.expected) << "file rate " << c.fileRate;
        if (c.fileRate == 16000.0f) {
            EXPECT_TRUE(file->ended());
            EXPECT_TRUE(ch->isConst());
        }
    }
}

// An 8000 Hz file in a 44100 Hz program moves 11889 / 65536 of a frame per
// sample; the fraction carries from block to block, so every block length
// plays the same frames at the same samples, down to one sample a block.
TEST_P(SampleSourceTest, FilesOfAnotherRatePlayTheSameAtEveryBlockLength) {
    constexpr int kFrames = 100;
    constexpr std::size_t kSamples = 600;
    Samples expected;
    for (std::size_t s = 0; s < kSamples; ++s) {
        const std::uint64_t frame = s * 11889u >> 16;  // 0 is the silent frame
        expected.push_back(frame >= 1 && frame <= kFrames ? static_cast<std::int32_t>(frame) * 3
                                                          : 0);
    }
    for (std::int32_t length : {1, 5, 64, 100, 512, 600}) {
        Engine e{GetParam()};
        FileInputNode* file = e.code.Make<FileInputNode>(TempFile(Ramp16(kFrames, 3)), 0,
                                                         2 * kFrames, 8000.0f, 2, 1, false);
        ProbeNode* probe = e.code.Make<ProbeNode>(e.code.Make<ChannelSelectNode>(file, 0));
        const int blocks = static_cast<int>((kSamples + length - 1) / length);
        ASSERT_TRUE(RunBlocks(e.code, length, blocks, kClip, 44100.0));
        probe->samples.resize(kSamples);
        EXPECT_EQ(probe->samples, expected) << "block length " << length;
        EXPECT_TRUE(file->ended()) << "block length " << length;
    }
}

TEST_P(SampleSourceTest, AFileFasterThanAnyBufferIsReportedAtPreparation) {
    // 4e9 frames a second at 8 Hz: 5e8 frames a sample, far more than a pool
    // holds for a block of 4096.
    FileInputNode* file = code.Make<FileInputNode>(TempFile(Ramp16(3, 1)), 0, 6, 4e9f, 2, 1, false);
    code.Make<ProbeNode>(code.Make<ChannelSelectNode>(file, 0));
    EXPECT_EQ(code.Prepare(4096, 8.0, kClip), kErrorNotEnoughMemory);
}

TEST_P(SampleSourceTest, AFileShorterThanABlockEndsWithZeros) {
    FileInputNode* file =
        code.Make<FileInputNode>(TempFile(Ramp16(3, 1000)), 0, 6, 8000.0f, 2, 1, false);
    ChannelSelectNode* ch = code.Make<ChannelSelectNode>(file, 0);
    EXPECT_EQ(Run(ch, 6, 2), (Samples{0, 1000, 2000, 3000, 0, 0, 0, 0, 0, 0, 0, 0}));
    EXPECT_TRUE(ch->isConst());
}

TEST_P(SampleSourceTest, OnlyTheDataRangeOfAFileIsPlayed) {
    // Four bytes of header, three frames, then a trailing chunk.
    Bytes bytes = {'h', 'e', 'a', 'd'};
    const Bytes data = Ramp16(3, 7);
    bytes.insert(bytes.end(), data.begin(), data.end());
    bytes.insert(bytes.end(), {0xFF, 0x7F, 0xFF, 0x7F});
    FileInputNode* file = code.Make<FileInputNode>(TempFile(bytes), 4, 6, 8000.0f, 2, 1, false);
    EXPECT_EQ(Run(code.Make<ChannelSelectNode>(file, 0), 6, 1), (Samples{0, 7, 14, 21, 0, 0}));
}

TEST_P(SampleSourceTest, UnsignedEightBitFilesAreCentredOnZero) {
    FileInputNode* file =
        code.Make<FileInputNode>(TempFile({0, 0x80, 0xFF, 0x7F}), 0, 4, 8000.0f, 1, 1, true);
    EXPECT_EQ(Run(code.Make<ChannelSelectNode>(file, 0), 5, 1),
              (Samples{0, -32768, 0, 32512, -256}));
}

TEST_P(SampleSourceTest, UnsignedEightBitFilesInterpolateCentredOnZero) {
    FileInputNode* file =
        code.Make<FileInputNode>(TempFile({0x80, 0x90, 0x70, 0x80}), 0, 4, 4000.0f, 1, 1, true);
    // Frame 0 is the silent carry frame, then 0x80 = 0, 0x90 = 16,
    // 0x70 = -16.
    EXPECT_EQ(Run(code.Make<ChannelSelectNode>(file, 0), 6, 1, kClipAndQuality),
              (Samples{0, 0, 0, 2048, 4096, 0}));
}

TEST_P(SampleSourceTest, StereoFilesSelectTheirChannels) {
    FileInputNode* file = code.Make<FileInputNode>(TempFile(Words({1, -1, 2, -2, 3, -3})), 0, 12,
                                                   8000.0f, 2, 2, false);
    ProbeNode* right = code.Make<ProbeNode>(code.Make<ChannelSelectNode>(file, 1));
    ProbeNode* left = code.Make<ProbeNode>(code.Make<ChannelSelectNode>(file, 0));
    ASSERT_TRUE(RunBlocks(code, 4, 1, kClip, 8000.0));
    EXPECT_EQ(left->samples, (Samples{0, 1, 2, 3}));
    EXPECT_EQ(right->samples, (Samples{0, -1, -2, -3}));
}

TEST_P(SampleSourceTest, SkippingMovesAFileByTheSkippedTime) {
    FileInputNode* file =
        code.Make<FileInputNode>(TempFile(Ramp16(20, 1)), 0, 40, 4000.0f, 2, 1, false);
    ProbeNode* probe = code.Make<ProbeNode>(code.Make<ChannelSelectNode>(file, 0));
    ASSERT_EQ(code.Prepare(4, 8000.0, kClip), 0);
    // Ten samples at 8000 Hz are five frames: the position is where playing
    // them would have left it, at the fifth frame of the file (the silent
    // frame comes before the first).
    code.SkipTo(10);
    ASSERT_EQ(code.BeginBlock(4), 0);
    ASSERT_TRUE(code.Run(4));
    EXPECT_EQ(probe->samples, (Samples{5, 5, 6, 6}));
}

INSTANTIATE_TEST_SUITE_P(Backends, SampleSourceTest, ::testing::ValuesIn(RunnableBackends()),
                         [](const auto& info) { return BackendName(info.param); });

}  // namespace
}  // namespace vard::test
