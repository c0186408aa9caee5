// Sinks on every backend: saturation and wrap-around, 8-bit and unsigned
// conversion, frame layout, what a file receives per block, and the WAV
// header kept current.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <string>

#include "tests/support/engine_harness.h"
#include "vard/engine/sink_nodes.h"

namespace vard::test {
namespace {

// Flushes first so buffered writes are in the file before it is read back. It remembers the
// position and seeks back to it afterwards, so later writes still append at the end.
std::vector<std::uint8_t> FileBytes(std::FILE* f) {
    std::fflush(f);
    std::vector<std::uint8_t> out;
    const long at = std::ftell(f);
    std::rewind(f);
    int c;
    while ((c = std::fgetc(f)) != EOF) out.push_back(static_cast<std::uint8_t>(c));
    std::fseek(f, at, SEEK_SET);
    return out;
}

// Decodes little-endian 16-bit samples starting at byte from. A trailing odd byte is dropped.
std::vector<std::int16_t> Samples16(const std::vector<std::uint8_t>& bytes, std::size_t from = 0) {
    std::vector<std::int16_t> out;
    for (std::size_t i = from; i + 1 < bytes.size(); i += 2) {
        out.push_back(static_cast<std::int16_t>(bytes[i] | bytes[i + 1] << 8));
    }
    return out;
}

// The top byte is widened to uint32 before the shift by 24, so a byte of 0x80 or more cannot shift
// into the sign bit of an int.
std::uint32_t Le32(const std::vector<std::uint8_t>& b, std::size_t at) {
    return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | std::uint32_t{b[at + 3]} << 24;
}

// A writer on a duplicate of the test's stream.
std::unique_ptr<SoundWriter> WriterOn(std::FILE* f) {
    // The duplicated descriptor belongs to the writer, so closing the writer leaves the test's
    // FILE open for reading back; TearDown closes that FILE.
    return SoundWriter::Adopt(dup(fileno(f)), "test output");
}

// A sink whose buffer the test reads after every block.
class BufferSink : public SinkNode {
  public:
    BufferSink(CodeBuffer& owner, std::vector<SignalNode*> inputs, std::uint8_t bytes,
               bool isUnsigned)
        : SinkNode(owner, std::move(inputs), bytes, isUnsigned) {}
    // The buffer is sized for the configured block length, the longest block a run may ask for,
    // times the bytes of one frame.
    void AllocBuffers() override {
        handle_ = owner_.AllocBlock(frameBytes_ * owner_.configuredBlockLength());
    }
    // Turns the handle into a byte offset in the pool once allocation is done; AfterRun reads the
    // block's frames from that offset.
    void InitState() override { bufferBase_ = owner_.pool().BlockOffset(handle_); }
    // Copies only the frames of the block just run, so a block shorter than the configured length
    // adds fewer bytes.
    void AfterRun() override {
        const std::uint8_t* p = owner_.pool().Bytes() + bufferBase_;
        bytes.insert(bytes.end(), p, p + frameBytes_ * owner_.blockLength());
    }
    std::vector<std::uint8_t> bytes;

  private:
    // Zero until AllocBuffers assigns the block.
    std::uint16_t handle_ = 0;
};

// Each test gets a fresh engine and scratch file. Written reads through sink, so it needs FileSink
// to have been called first.
class SinkTest : public ::testing::TestWithParam<BackendKind> {
  protected:
    void SetUp() override {
        file = std::tmpfile();
        ASSERT_NE(file, nullptr);
    }
    void TearDown() override {
        if (file != nullptr) std::fclose(file);
    }
    OutFileNode* FileSink(std::vector<SignalNode*> inputs, std::uint8_t bytes, bool wav = false) {
        sink = code.Make<OutFileNode>(WriterOn(file), std::move(inputs), bytes, wav);
        return sink;
    }
    // What the file holds once the writer has written what it keeps back.
    std::vector<std::uint8_t> Written() {
        // The writer batches its output, so it must flush before the file shows the last block.
        EXPECT_TRUE(sink->writer()->Flush());
        return FileBytes(file);
    }

    Engine engine{GetParam()};
    CodeBuffer& code = engine.code;
    std::FILE* file = nullptr;
    OutFileNode* sink = nullptr;
};

// Clipping saturates at the 16-bit limits; wrapping keeps the low 16 bits, e.g. 49152 = 0xC000
// becomes -16384, 0x12345 becomes 0x2345, and INT_MAX, whose low 16 bits are 0xFFFF, becomes -1.
TEST_P(SinkTest, SixteenBitSamplesSaturateOrWrap) {
    const std::vector<std::int32_t> in{49152,  -49152, 32768,   32767,   -32768,
                                       -32769, 16384,  INT_MAX, INT_MIN, 0x12345};
    const std::vector<std::int16_t> clipped{32767,  -32768, 32767, 32767,  -32768,
                                            -32768, 16384,  32767, -32768, 32767};
    const std::vector<std::int16_t> wrapped{-16384, 16384, -32768, 32767, -32768,
                                            32767,  16384, -1,     0,     0x2345};
    // A separate engine and file per mode keep the two outputs apart; flag 1 selects clipping and
    // 0 wrapping.
    for (bool clip : {true, false}) {
        Engine e(GetParam());
        std::FILE* f = std::tmpfile();
        ASSERT_NE(f, nullptr);
        const auto length = static_cast<std::int32_t>(in.size());
        OutFileNode* out = e.code.Make<OutFileNode>(
            WriterOn(f), std::vector<SignalNode*>{e.code.Make<ValuesNode>(in)}, 2);
        ASSERT_TRUE(RunBlocks(e.code, length, 1, clip ? 1 : 0));
        // Close writes out the batch the writer still holds, so FileBytes sees every sample.
        ASSERT_TRUE(out->writer()->Close());
        EXPECT_EQ(Samples16(FileBytes(f)), clip ? clipped : wrapped) << "clip " << clip;
        std::fclose(f);
    }
}

// The levels a sink keeps for the report at the end of a run: the largest
// magnitude before clipping, with -32768 as full scale like 32767, and the
// samples outside 16 bits, counted across blocks and whether or not they
// are clipped.
TEST_P(SinkTest, LevelsKeepThePeakAndCountSamplesOutsideSixteenBits) {
    struct Case {
        const char* name;
        std::vector<std::int32_t> left, right;
        ChannelLevel leftLevel, rightLevel;  // after two blocks
    };
    // Out-of-range counts cover both blocks: the two overloads on the left give 4, and the three
    // on the right give 6. Peaks follow the full-scale rule, so -32768 gives 32767, INT_MIN gives
    // INT_MAX and -16384 gives 16383.
    const Case cases[] = {
        {"silence", {0, 0, 0}, {0, 0, 0}, {0, 0}, {0, 0}},
        {"full scale both ways fits", {32767, -32768, 5}, {-1, 1, 0}, {32767, 0}, {1, 0}},
        {"overloads", {32768, -32769, 100}, {INT_MIN, INT_MAX, 49152}, {32768, 4}, {INT_MAX, 6}},
        {"quiet", {-16384, 8192, 0}, {100, -200, 300}, {16383, 0}, {300, 0}},
    };
    for (const Case& c : cases) {
        for (bool clip : {true, false}) {
            SCOPED_TRACE(std::string(c.name) + (clip ? ", clipped" : ", wrapped"));
            Engine e(GetParam());
            std::FILE* f = std::tmpfile();
            ASSERT_NE(f, nullptr);
            OutFileNode* sink =
                e.code.Make<OutFileNode>(WriterOn(f),
                                         std::vector<SignalNode*>{e.code.Make<ValuesNode>(c.left),
                                                                  e.code.Make<ValuesNode>(c.right)},
                                         2);
            // Two blocks of three samples; the expected levels are the same whether clipping is on
            // or off.
            ASSERT_TRUE(RunBlocks(e.code, 3, 2, clip ? 1 : 0));
            ASSERT_EQ(sink->levels().size(), 2u);
            EXPECT_EQ(sink->levels()[0].peak, c.leftLevel.peak);
            EXPECT_EQ(sink->levels()[0].outOfRange, c.leftLevel.outOfRange);
            EXPECT_EQ(sink->levels()[1].peak, c.rightLevel.peak);
            EXPECT_EQ(sink->levels()[1].outOfRange, c.rightLevel.outOfRange);
        }
    }
}

// Each channel's loudest sample at a place of its own, in blocks that are
// not a whole number of eight samples, for every frame a sink can store: a
// level given to the wrong channel, or a sample left out, changes a peak.
TEST_P(SinkTest, LevelsBelongToTheirChannelInEveryFrameLayout) {
    // Eleven samples per block is deliberately not a multiple of eight.
    constexpr std::int32_t kBlock = 11;
    constexpr int kBlocks = 2;
    const std::int32_t loud[] = {30000, -31000, 40000, -20000};
    for (std::size_t channels : {1u, 2u, 4u}) {
        for (std::uint8_t bytes : {std::uint8_t{1}, std::uint8_t{2}}) {
            for (bool clip : {true, false}) {
                SCOPED_TRACE(std::to_string(channels) + " channels, " + std::to_string(bytes) +
                             " bytes" + (clip ? ", clipped" : ", wrapped"));
                Engine e(GetParam());
                std::vector<std::vector<std::int32_t>> values(channels);
                std::vector<SignalNode*> inputs;
                for (std::size_t c = 0; c < channels; ++c) {
                    // Filler stays within -100..99 and is shifted per channel by c × 11, so it
                    // never rivals a loud sample.
                    for (int k = 0; k < kBlock * kBlocks; ++k)
                        values[c].push_back(static_cast<std::int32_t>((k * 37 + c * 11) % 200) -
                                            100);
                    // The loud samples sit at indices 3, 8, 13 and 18, so with four channels two
                    // of them fall in the second block. 40000 is the only one outside 16 bits.
                    values[c][3 + 5 * c] = loud[c];
                    inputs.push_back(e.code.Make<ValuesNode>(values[c]));
                }
                OutFileNode* sink =
                    e.code.Make<OutFileNode>(SoundWriter::Create("/dev/null"), inputs, bytes);
                ASSERT_TRUE(RunBlocks(e.code, kBlock, kBlocks, clip ? 1 : 0));
                for (std::size_t c = 0; c < channels; ++c) {
                    std::uint32_t peak = 0;
                    std::uint64_t outside = 0;
                    for (std::int32_t v : values[c]) {
                        // The expected peak uses ~v for negatives, the same rule the sink keeps:
                        // -31000 gives 30999, and -32768 would give 32767.
                        peak = std::max(peak, static_cast<std::uint32_t>(v < 0 ? ~v : v));
                        outside += v < -32768 || v > 32767;
                    }
                    EXPECT_EQ(sink->levels()[c].peak, peak) << "channel " << c;
                    EXPECT_EQ(sink->levels()[c].outOfRange, outside) << "channel " << c;
                }
            }
        }
    }
}

// The signed byte is the high byte of the 16-bit sample: 16384 gives 0x40, -16384 gives 0xC0, 255
// gives 0 and -1 gives 0xFF. The unsigned sink flips the top bit, so 64 becomes 192.
TEST_P(SinkTest, EightBitSamplesKeepTheHighByte) {
    const std::vector<std::int32_t> in{16384, -16384, -32768, 49152, 255, -1};
    ValuesNode* v = code.Make<ValuesNode>(in);
    // Both sinks read the same input node.
    BufferSink* signedSink = code.Make<BufferSink>(std::vector<SignalNode*>{v}, 1, false);
    BufferSink* unsignedSink = code.Make<BufferSink>(std::vector<SignalNode*>{v}, 1, true);
    ASSERT_TRUE(RunBlocks(code, 6, 1));
    EXPECT_EQ(signedSink->bytes, (std::vector<std::uint8_t>{64, 0xC0, 0x80, 0x7F, 0x00, 0xFF}));
    EXPECT_EQ(unsignedSink->bytes, (std::vector<std::uint8_t>{192, 0x40, 0x00, 0xFF, 0x80, 0x7F}));
}

TEST_P(SinkTest, StereoFramesPutTheLeftChannelFirst) {
    OutFileNode* sink = FileSink({code.Make<RampNode>(0, 1), code.Make<RampNode>(-1, -1)}, 2);
    // Two channels of two bytes each.
    EXPECT_EQ(sink->frameBytes(), 4);
    ASSERT_TRUE(RunBlocks(code, 5, 3));
    const std::vector<std::uint8_t> bytes = Written();
    // 4 bytes a frame × 5 frames × 3 blocks.
    ASSERT_EQ(bytes.size(), 4u * 5 * 3);
    const std::vector<std::int16_t> s = Samples16(bytes);
    for (int frame = 0; frame < 15; ++frame) {
        EXPECT_EQ(s[2 * frame], frame);
        EXPECT_EQ(s[2 * frame + 1], -1 - frame);
    }
}

// Prepare configures 16-sample blocks; the second block runs only 3, so the file gets 16 + 3 = 19
// samples, not 32.
TEST_P(SinkTest, ShortBlockAddsOnlyItsFrames) {
    FileSink({code.Make<ConstNode>(300)}, 2);
    ASSERT_EQ(code.Prepare(16, 22050, 1), 0);
    ASSERT_EQ(code.BeginBlock(16), 0);
    ASSERT_TRUE(code.Run(16));
    ASSERT_EQ(code.BeginBlock(3), 0);
    ASSERT_TRUE(code.Run(3));
    EXPECT_EQ(Samples16(Written()), (std::vector<std::int16_t>(19, 300)));
}

// Prepare already writes the 44-byte header with a data size of 0. Each 10-frame stereo block adds
// 40 bytes, and the RIFF size is 36 plus the data size.
TEST_P(SinkTest, WavHeaderDescribesTheDataAfterEveryFlush) {
    FileSink({code.Make<ConstNode>(-2), code.Make<ConstNode>(7)}, 2, true);
    ASSERT_EQ(code.Prepare(10, 44100, 1), 0);
    std::vector<std::uint8_t> b = FileBytes(file);
    ASSERT_EQ(b.size(), 44u) << "the header exists before the first block";
    EXPECT_EQ(Le32(b, 40), 0u);
    for (int block = 1; block <= 2; ++block) {
        ASSERT_EQ(code.BeginBlock(10), 0);
        ASSERT_TRUE(code.Run(10));
        b = Written();
        ASSERT_EQ(b.size(), 44u + 40 * block);
        EXPECT_EQ(Le32(b, 4), 36u + 40 * block);
        EXPECT_EQ(Le32(b, 40), 40u * block);
    }
    EXPECT_EQ(std::string(b.begin(), b.begin() + 4), "RIFF");
    EXPECT_EQ(std::string(b.begin() + 8, b.begin() + 16), "WAVEfmt ");
    EXPECT_EQ(Le32(b, 16), 16u);
    EXPECT_EQ(b[20] | b[21] << 8, 1);  // PCM
    EXPECT_EQ(b[22] | b[23] << 8, 2);  // channels
    EXPECT_EQ(Le32(b, 24), 44100u);
    // Byte rate is sample rate × 4 bytes a frame.
    EXPECT_EQ(Le32(b, 28), 44100u * 4);
    EXPECT_EQ(b[32] | b[33] << 8, 4);   // frame bytes
    EXPECT_EQ(b[34] | b[35] << 8, 16);  // bits
    EXPECT_EQ(std::string(b.begin() + 36, b.begin() + 40), "data");
    EXPECT_EQ(Samples16(b, 44)[0], -2);
    EXPECT_EQ(Samples16(b, 44)[1], 7);
}

// 44 header bytes plus four one-byte frames. 16384 has high byte 64, which is stored unsigned as
// 192.
TEST_P(SinkTest, EightBitWavDataIsUnsigned) {
    FileSink({code.Make<ConstNode>(16384)}, 1, true);
    ASSERT_TRUE(RunBlocks(code, 4, 1));
    const std::vector<std::uint8_t> b = Written();
    ASSERT_EQ(b.size(), 48u);
    EXPECT_EQ(b[34], 8);
    EXPECT_EQ(std::vector<std::uint8_t>(b.begin() + 44, b.end()),
              (std::vector<std::uint8_t>(4, 192)));
}

INSTANTIATE_TEST_SUITE_P(Backends, SinkTest, ::testing::ValuesIn(RunnableBackends()),
                         [](const auto& info) { return BackendName(info.param); });

}  // namespace
}  // namespace vard::test
