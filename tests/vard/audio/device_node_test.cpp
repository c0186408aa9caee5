// The device nodes on every backend this build runs: the output node fills
// exactly the buffer its port hands over next, in the device's sample format;
// the input node reads the ring as its sample memory at the device rate and
// stays inside it however far one sample moves it.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "sim_fixture.h"
#include "tests/support/engine_harness.h"
#include "vard/audio/audio_port.h"
#include "vard/audio/simulated_driver.h"
#include "vard/engine/device_nodes.h"

namespace vard {
namespace {

using test::Engine;

class DeviceNodeTest : public ::testing::TestWithParam<BackendKind> {};

TEST_P(DeviceNodeTest, OutputFillsTheBufferHandedOverNextInTheDeviceFormat) {
    struct Case {
        int bytes, channels;
    };
    const std::vector<std::int32_t> left = {0, 16384, -16384, 32768, 49152, -49152, 12345};
    const std::vector<std::int32_t> right = {-1, 256, 100000, -300, 7};
    for (const Case& c : {Case{2, 2}, Case{1, 1}, Case{2, 1}, Case{1, 2}}) {
        Engine e(GetParam());
        SimulatedDriver driver({});
        WaveOutPort port(driver, 0);
        constexpr std::int32_t kLength = 5;
        ASSERT_TRUE(port.Open(kLength, 8000, static_cast<std::uint8_t>(c.bytes),
                              static_cast<std::uint8_t>(c.channels - 1)));
        SignalNode* l = e.code.Make<test::ValuesNode>(left);
        SignalNode* r = c.channels == 2 ? e.code.Make<test::ValuesNode>(right) : nullptr;
        port.CreateNode(e.code, l, r);
        ASSERT_EQ(e.code.Prepare(kLength, 8000.0, 1), 0);
        ASSERT_TRUE(port.Start());
        // Eleven blocks: round the ring once and part of the way again.
        for (int block = 0; block < 11; ++block) {
            if (!port.IsBufferReady()) driver.AdvanceFrames(WaveDirection::Output, kLength);
            ASSERT_TRUE(port.IsBufferReady());
            const int buffer = port.CurrentBuffer();
            ASSERT_EQ(e.code.BeginBlock(kLength), 0);
            ASSERT_TRUE(e.code.Run(kLength));
            std::vector<std::uint8_t> expected;
            for (int s = 0; s < kLength; ++s) {
                const int n = block * kLength + s;
                std::vector<std::int32_t> frame = {left[n % left.size()]};
                if (c.channels == 2) frame.push_back(right[n % right.size()]);
                for (std::int32_t v : frame) {
                    const auto w = static_cast<std::uint16_t>(test::Clip(v));
                    if (c.bytes == 2) {
                        expected.push_back(static_cast<std::uint8_t>(w & 0xFF));
                        expected.push_back(static_cast<std::uint8_t>(w >> 8));
                    } else {
                        expected.push_back(static_cast<std::uint8_t>((w >> 8) ^ 0x80));
                    }
                }
            }
            const std::uint8_t* got = port.buffer(buffer);
            EXPECT_EQ(std::vector<std::uint8_t>(got, got + port.BufferBytes()), expected)
                << "block " << block << " " << c.bytes << "x" << c.channels;
            ASSERT_TRUE(port.Service());
        }
        // Nothing was written beyond the ring.
        const std::uint8_t* slack = port.RingMemory() + port.RingBytes();
        for (std::uint32_t i = 0; i < DeviceRing::kSlackBytes; ++i)
            ASSERT_EQ(slack[i], c.bytes == 1 ? 0x80 : 0) << i;
    }
}

TEST_P(DeviceNodeTest, AShortBlockLeavesTheRestOfItsBufferSilent) {
    for (int bytes : {1, 2}) {
        Engine e(GetParam());
        SimulatedDriver driver({});
        WaveOutPort port(driver, 0);
        constexpr std::int32_t kLength = 6;
        ASSERT_TRUE(port.Open(kLength, 8000, static_cast<std::uint8_t>(bytes), 1));
        port.CreateNode(e.code, e.code.Make<ConstNode>(20000), e.code.Make<ConstNode>(-20000));
        ASSERT_EQ(e.code.Prepare(kLength, 8000.0, 1), 0);
        ASSERT_TRUE(port.Start());
        // Full blocks round the whole ring, then a short one comes back to
        // buffer 0, which still holds the first block's sound.
        for (int block = 0; block < 9; ++block) {
            if (!port.IsBufferReady()) driver.AdvanceFrames(WaveDirection::Output, kLength);
            ASSERT_TRUE(port.IsBufferReady());
            const std::int32_t length = block < 8 ? kLength : 2;
            ASSERT_EQ(e.code.BeginBlock(length), 0);
            ASSERT_TRUE(e.code.Run(length));
            if (block < 8) {
                ASSERT_TRUE(port.Service());
            }
        }
        ASSERT_EQ(port.CurrentBuffer(), 0);
        const std::uint8_t* got = port.buffer(0);
        const std::uint32_t frameBytes = 2u * static_cast<std::uint32_t>(bytes);
        for (std::uint32_t i = 2 * frameBytes; i < port.BufferBytes(); ++i)
            ASSERT_EQ(got[i], bytes == 1 ? 0x80 : 0) << "byte " << i << " of " << bytes << "-byte";
        // The frames the block computed are there.
        if (bytes == 2) {
            EXPECT_EQ(got[0] | got[1] << 8, 20000);
        } else {
            EXPECT_EQ(got[0], (20000 >> 8) ^ 0x80);
        }
        // The next buffer, not yet reached, is left alone.
        EXPECT_NE(port.buffer(1)[frameBytes * 5], bytes == 1 ? 0x80 : 0);
    }
}

TEST_P(DeviceNodeTest, OutputLongerThanABufferWritesNothing) {
    Engine e(GetParam());
    SimulatedDriver driver({});
    WaveOutPort port(driver, 0);
    ASSERT_TRUE(port.Open(4, 8000, 2, 0));
    port.CreateNode(e.code, e.code.Make<test::ValuesNode>(std::vector<std::int32_t>{1000}),
                    nullptr);
    // Blocks of 40 samples would need buffers of 80 bytes; the port has 8.
    ASSERT_TRUE(test::RunBlocks(e.code, 40, 2, 1, 8000.0));
    for (std::uint32_t i = 0; i < port.RingBytes() + DeviceRing::kSlackBytes; ++i)
        ASSERT_EQ(port.RingMemory()[i], 0) << i;
}

TEST_P(DeviceNodeTest, InputReadsTheRingAtTheDeviceRateAndWrapsInsideIt) {
    struct Case {
        float deviceRate;
        double programRate;
        std::uint32_t framesPerBuffer;
        int bytes;
    };
    const Case cases[] = {
        {8000, 8000, 8, 2},    // one frame per sample
        {16000, 8000, 8, 2},   // two frames per sample: the double wrap
        {48000, 44100, 5, 2},  // fractional steps
        {22050, 44100, 6, 2},  // half a frame per sample
        {96001, 100, 2, 2},    // far more than a ring per sample
        {16000, 8000, 8, 1},   // 8-bit unsigned device samples
        {11025, 8000, 3, 1},
    };
    for (const Case& c : cases) {
        Engine e(GetParam());
        SimulatedDriver driver({});
        WaveInPort port(driver, 0);
        ASSERT_TRUE(
            port.Open(c.framesPerBuffer, c.deviceRate, static_cast<std::uint8_t>(c.bytes), 0));
        // Frame k of the ring holds a value that names k.
        const std::uint32_t ringFrames = port.RingFrames();
        std::vector<std::int32_t> ringValue(ringFrames);
        for (std::uint32_t k = 0; k < ringFrames; ++k) {
            if (c.bytes == 2) {
                const auto v = static_cast<std::int16_t>(k * 301 - 7000);
                port.RingMemory()[2 * k] = static_cast<std::uint8_t>(v & 0xFF);
                port.RingMemory()[2 * k + 1] = static_cast<std::uint8_t>((v >> 8) & 0xFF);
                ringValue[k] = v;
            } else {
                const auto b = static_cast<std::uint8_t>(k * 37 + 5);
                port.RingMemory()[k] = b;
                ringValue[k] = (b - 128) * 256;
            }
        }
        auto* input = static_cast<SourceNode*>(port.CreateNode(e.code, nullptr, nullptr));
        ASSERT_TRUE(input->isIndexable());
        SignalNode* channel = e.code.Make<ChannelSelectNode>(input, 0);
        auto* probe = e.code.Make<test::ProbeNode>(channel);
        const std::int32_t length = static_cast<std::int32_t>(c.framesPerBuffer);
        // Plain reads: high quality off.
        ASSERT_TRUE(test::RunBlocks(e.code, length, 30, 1, c.programRate));

        const std::uint64_t step = static_cast<std::uint64_t>(
            std::nearbyint(65536.0 * static_cast<double>(c.deviceRate) / c.programRate));
        ASSERT_EQ(probe->samples.size(), 30u * c.framesPerBuffer);
        for (std::size_t n = 0; n < probe->samples.size(); ++n) {
            const std::uint64_t frame = ((n * step) >> 16) % ringFrames;
            ASSERT_EQ(probe->samples[n], ringValue[frame])
                << "sample " << n << " at " << c.deviceRate << "/" << c.programRate;
        }
    }
}

TEST_P(DeviceNodeTest, InterpolatedReadAtTheRingsEndBlendsTowardItsFirstFrame) {
    // An 8-bit recording drained by the port: the frame after the ring's last
    // one is its first, which the drain keeps beyond the ring's end.
    const test::fs::path dir = test::ScratchDir();
    test::Bytes take;
    for (int k = 0; k < 64; ++k) take.push_back(static_cast<std::uint8_t>(k * 29 + 7));
    test::WriteFileBytes(dir / "take.wav", test::Wav(12000, 1, 8, take));
    SimulatedDriver::Options options;
    options.inputFile = (dir / "take.wav").string();
    SimulatedDriver driver(options);
    Engine e(GetParam());
    WaveInPort port(driver, 0);
    ASSERT_TRUE(port.Open(4, 12000, 1, 0));
    ASSERT_TRUE(port.Start());
    driver.AdvanceFrames(WaveDirection::Input, 32);
    ASSERT_TRUE(port.Service());
    const std::uint8_t* ring = port.RingMemory();
    ASSERT_EQ(ring[31], take[31]);

    auto* input = static_cast<SourceNode*>(port.CreateNode(e.code, nullptr, nullptr));
    auto* probe = e.code.Make<test::ProbeNode>(e.code.Make<ChannelSelectNode>(input, 0));
    // High quality on; one and a half ring frames per computed sample.
    ASSERT_TRUE(test::RunBlocks(e.code, 4, 12, 3, 8000.0));
    ASSERT_EQ(probe->samples.size(), 48u);
    for (std::size_t n = 0; n < probe->samples.size(); ++n) {
        const std::uint32_t position = static_cast<std::uint32_t>(n * 0x18000u);
        const std::uint32_t frame = (position >> 16) % 32;
        const std::int32_t s0 = take[frame];
        const std::int32_t s1 = take[(frame + 1) % 32];
        // s0 × 256 plus twice the signed byte difference times the upper
        // seven bits of the fraction, as a 16-bit value.
        const std::int32_t d = static_cast<std::int8_t>(static_cast<std::uint8_t>(s1 - s0));
        const std::int32_t g = static_cast<std::int32_t>((position & 0xFFFF) >> 9);
        const auto expected = static_cast<std::int16_t>(((s0 << 8) ^ 0x8000) + 2 * d * g);
        ASSERT_EQ(probe->samples[n], expected) << "sample " << n << " frame " << frame;
    }
}

INSTANTIATE_TEST_SUITE_P(Backends, DeviceNodeTest, ::testing::ValuesIn(test::RunnableBackends()),
                         [](const auto& info) { return test::BackendName(info.param); });

}  // namespace
}  // namespace vard
