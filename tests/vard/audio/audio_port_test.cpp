// The audio ports on the simulated driver, whose clock the tests step by hand:
// format derivation, the open and start rules, the eight-buffer hand-over of
// playback, the drain and capture of recording, and the two clocks.
#include "vard/audio/audio_port.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>

#include "sim_fixture.h"
#include "vard/audio/simulated_driver.h"

namespace vard {
namespace {

using test::Bytes;

SimulatedDriver::Options Files(const test::fs::path& dir, const char* in = nullptr) {
    SimulatedDriver::Options o;
    o.outputFile = (dir / "played.wav").string();
    if (in != nullptr) o.inputFile = (dir / in).string();
    return o;
}

TEST(AudioPortFormat, RateIsRoundedToTheDeviceAndLayoutFollowsTheSampleFormat) {
    struct Case {
        float rate;
        int bytes, channels;
        std::uint32_t samplesPerSec;
        std::uint16_t blockAlign, bits;
    };
    const Case cases[] = {
        {22050.5f, 2, 2, 22050, 4, 16},  // ties go to the even neighbour
        {22051.5f, 2, 2, 22052, 4, 16}, {44100.0f, 1, 1, 44100, 1, 8},
        {8000.4f, 1, 2, 8000, 2, 8},    {11025.6f, 2, 1, 11026, 2, 16},
    };
    for (const Case& c : cases) {
        SimulatedDriver driver({});
        WaveOutPort port(driver, 0);
        ASSERT_TRUE(port.Open(100, c.rate, static_cast<std::uint8_t>(c.bytes),
                              static_cast<std::uint8_t>(c.channels - 1)))
            << c.rate;
        const WaveFormat& f = port.format();
        EXPECT_EQ(f.formatTag, 1);
        EXPECT_EQ(f.samplesPerSec, c.samplesPerSec) << c.rate;
        EXPECT_EQ(f.channels, c.channels);
        EXPECT_EQ(f.blockAlign, c.blockAlign);
        EXPECT_EQ(f.bitsPerSample, c.bits);
        EXPECT_EQ(f.avgBytesPerSec, c.samplesPerSec * c.blockAlign);
        EXPECT_EQ(port.BufferBytes(), 100u * c.blockAlign);
        EXPECT_EQ(port.RingBytes(), 800u * c.blockAlign);
        EXPECT_EQ(port.RingFrames(), 800u);
        EXPECT_FLOAT_EQ(port.GetRate(), static_cast<float>(c.samplesPerSec));
    }
}

TEST(AudioPortLifecycle, StartStopAndOpenAnswerAsTheirStateAllows) {
    SimulatedDriver driver({});
    WaveOutPort out(driver, 0);
    WaveInPort in(driver, 0);

    // Never opened: nothing starts, status stays clean.
    EXPECT_FALSE(out.Start());
    EXPECT_EQ(out.status(), 0);
    EXPECT_FALSE(in.Start());
    EXPECT_EQ(in.status(), 0);
    // Stopping what does not run: recording says no, playback says stopped.
    EXPECT_FALSE(in.Stop());
    EXPECT_TRUE(out.Stop());
    EXPECT_FALSE(out.Close());

    ASSERT_TRUE(out.Open(64, 22050, 2, 1));
    ASSERT_TRUE(in.Open(64, 22050, 2, 1));
    EXPECT_TRUE(out.Start());
    EXPECT_FALSE(out.Start());  // already running
    EXPECT_TRUE(in.Start());
    EXPECT_FALSE(in.Start());
    EXPECT_TRUE(in.Stop());
    EXPECT_FALSE(in.Stop());
    EXPECT_TRUE(out.Stop());
    EXPECT_TRUE(out.Close());
    EXPECT_FALSE(out.isOpen());
    EXPECT_TRUE(in.Close());

    // A second port on a device that is open is refused by the device.
    WaveOutPort first(driver, 0);
    WaveOutPort second(driver, 0);
    ASSERT_TRUE(first.Open(64, 22050, 2, 1));
    EXPECT_FALSE(second.Open(64, 22050, 2, 1));
    EXPECT_EQ(second.status(), kWaveAllocated);
    // A device number the driver does not have, and a rate of nothing.
    WaveOutPort missing(driver, 1);
    EXPECT_FALSE(missing.Open(64, 22050, 2, 1));
    EXPECT_EQ(missing.status(), kWaveBadDeviceId);
    WaveInPort still(driver, 0);
    EXPECT_FALSE(still.Open(64, 0.2f, 2, 1));
    EXPECT_EQ(still.status(), kWaveBadFormat);
}

TEST(AudioPortLifecycle, ARingTooLargeToHaveFailsAsMemoryWithoutADeviceCall) {
    SimulatedDriver driver({});
    WaveOutPort port(driver, 0);
    EXPECT_FALSE(port.Open(0x40000000u, 22050, 2, 1));
    EXPECT_EQ(port.status(), kWaveNoMemory);
    EXPECT_FALSE(port.isOpen());
    // The device was not touched, so another port can still open it.
    WaveOutPort other(driver, 0);
    EXPECT_TRUE(other.Open(16, 22050, 2, 1));
}

TEST(WaveOutPortTest, EightBuffersGoOutInOrderThenServiceWaitsForTheDevice) {
    const test::fs::path dir = test::ScratchDir();
    SimulatedDriver driver(Files(dir));
    {
        WaveOutPort port(driver, 0);
        constexpr std::uint32_t kFrames = 4;  // 16-bit mono: 8 bytes a buffer
        ASSERT_TRUE(port.Open(kFrames, 8000, 2, 0));
        EXPECT_FALSE(port.IsBufferReady());  // not started
        ASSERT_TRUE(port.Start());
        for (int i = 0; i < 8; ++i) {
            ASSERT_TRUE(port.IsBufferReady()) << i;
            EXPECT_EQ(port.CurrentBuffer(), i);
            std::fill(port.buffer(i), port.buffer(i) + port.BufferBytes(),
                      static_cast<std::uint8_t>(0x10 + i));
            ASSERT_TRUE(port.Service()) << i;
            EXPECT_EQ(port.header(i).flags.load() & kHeaderDone, 0u);
        }
        // The device has not finished any buffer: the ninth waits.
        EXPECT_EQ(port.CurrentBuffer(), 0);
        EXPECT_FALSE(port.IsBufferReady());
        EXPECT_FALSE(port.Service());

        // Three frames are not a whole buffer; the fourth finishes buffer 0.
        driver.AdvanceFrames(WaveDirection::Output, 3);
        EXPECT_FALSE(port.Service());
        driver.AdvanceFrames(WaveDirection::Output, 1);
        EXPECT_TRUE(port.IsBufferReady());
        std::fill(port.buffer(0), port.buffer(0) + port.BufferBytes(), 0x20);
        EXPECT_TRUE(port.Service());
        EXPECT_EQ(port.CurrentBuffer(), 1);

        // Two more buffers played; what is queued afterwards is played when
        // the port closes, so the file holds every buffer handed over.
        driver.AdvanceFrames(WaveDirection::Output, 2 * kFrames);
        EXPECT_TRUE(port.Service());
        EXPECT_TRUE(port.Service());
        EXPECT_FALSE(port.Service());
        EXPECT_TRUE(port.Close());
    }
    Bytes expected;
    for (int b : {0x10, 0x11, 0x12, 0x13, 0x14, 0x15, 0x16, 0x17, 0x20, 0x11, 0x12})
        expected.insert(expected.end(), 8, static_cast<std::uint8_t>(b));
    EXPECT_EQ(test::WavData(dir / "played.wav"), expected);
    Bytes wav = test::FileBytes(dir / "played.wav");
    ASSERT_GE(wav.size(), 44u);
    EXPECT_EQ(test::Le32(wav, 24), 8000u);
    EXPECT_EQ(test::Le32(wav, 40), expected.size());
}

TEST(WaveOutPortTest, ClockLagsByFourKilobytesAndSetPositionRebasesIt) {
    struct Case {
        float rate;
        int bytes, channels;
        int lagFrames;
    };
    const Case cases[] = {{44100, 2, 2, 1024}, {22050, 1, 1, 4096}, {8000, 2, 1, 2048}};
    for (const Case& c : cases) {
        SimulatedDriver driver({});
        WaveOutPort port(driver, 0);
        ASSERT_TRUE(port.Open(8192, c.rate, static_cast<std::uint8_t>(c.bytes),
                              static_cast<std::uint8_t>(c.channels - 1)));
        EXPECT_EQ(port.GetPosition(), 0.0f);  // not running
        ASSERT_TRUE(port.Start());
        EXPECT_NEAR(port.GetPosition(), -c.lagFrames / c.rate, 1e-6) << c.rate;

        port.SetPosition(2.5f);
        EXPECT_NEAR(port.GetPosition(), 2.5, 1e-5);
        // Later readings move on from there with the device.
        port.Service();
        driver.AdvanceFrames(WaveDirection::Output, 4000);
        EXPECT_NEAR(port.GetPosition(), 2.5 + 4000 / c.rate, 1e-4);
        port.Stop();
        EXPECT_EQ(port.GetPosition(), 0.0f);
    }
    // 8-bit mono at 22050: about 0.19 s behind with the default block length.
    SimulatedDriver driver({});
    WaveOutPort port(driver, 0);
    ASSERT_TRUE(port.Open(8192, 22050, 1, 0));
    EXPECT_EQ(port.BufferBytes(), 8192u);
    EXPECT_NEAR(port.timeOffset(), -0.1858, 1e-4);
}

TEST(WaveOutPortTest, PausedPlaybackKeepsItsBuffersUntilResumed) {
    SimulatedDriver driver({});
    WaveOutPort port(driver, 0);
    ASSERT_TRUE(port.Open(4, 8000, 2, 0));
    ASSERT_TRUE(port.Start());
    for (int i = 0; i < 8; ++i) ASSERT_TRUE(port.Service());
    port.Pause();
    driver.AdvanceFrames(WaveDirection::Output, 100);
    EXPECT_FALSE(port.IsBufferReady());
    port.Resume();
    driver.AdvanceFrames(WaveDirection::Output, 4);
    EXPECT_TRUE(port.IsBufferReady());
}

// A WAV input whose frames count up, so every byte tells where it came from.
struct Recording {
    test::fs::path dir = test::ScratchDir();
    Bytes data;

    Recording(int bits, int channels, int frames) {
        for (int f = 0; f < frames; ++f) {
            for (int c = 0; c < channels; ++c) {
                if (bits == 8) {
                    data.push_back(static_cast<std::uint8_t>(f * 2 + c + 3));
                } else {
                    test::PutLe(data, static_cast<std::uint32_t>(f * 100 + c * 7 - 500), 2);
                }
            }
        }
        test::WriteFileBytes(dir / "take.wav", test::Wav(8000, static_cast<std::uint16_t>(channels),
                                                         static_cast<std::uint16_t>(bits), data));
    }
};

TEST(WaveInPortTest, FinishedBuffersGoToTheCaptureFileEightBitSigned) {
    struct Case {
        int bits, channels;
        std::uint32_t bytesPerBuffer;  // with 16 frames a buffer
    };
    for (const Case& c : {Case{16, 2, 64}, Case{8, 1, 16}, Case{16, 1, 32}, Case{8, 2, 32}}) {
        Recording rec(c.bits, c.channels, 200);
        SimulatedDriver driver(Files(rec.dir, "take.wav"));
        std::unique_ptr<SoundWriter> capture = SoundWriter::Create((rec.dir / "take.raw").string());
        ASSERT_NE(capture, nullptr);
        capture->Begin(SoundFormat{});
        {
            WaveInPort port(driver, 0);
            ASSERT_TRUE(port.Open(16, 8000, static_cast<std::uint8_t>(c.bits / 8),
                                  static_cast<std::uint8_t>(c.channels - 1)));
            ASSERT_TRUE(port.AttachStream(capture.get()));
            EXPECT_FALSE(port.Service());  // queued, nothing recorded yet
            ASSERT_TRUE(port.Start());
            driver.AdvanceFrames(WaveDirection::Input, 40);  // two and a half buffers
            EXPECT_TRUE(port.Service());
            EXPECT_EQ(port.CurrentBuffer(), 2);
            EXPECT_FALSE(port.Service());
            // The ring keeps the device's bytes as recorded.
            EXPECT_TRUE(
                std::equal(port.buffer(0), port.buffer(0) + 2 * c.bytesPerBuffer, rec.data.begin()))
                << c.bits << "x" << c.channels;
            capture->Flush();
            EXPECT_EQ(test::FileBytes(rec.dir / "take.raw").size(), 2 * c.bytesPerBuffer);
            // Stopping takes in the half-filled buffer too.
            EXPECT_TRUE(port.Stop());
            EXPECT_EQ(port.CurrentBuffer(), 3);
        }
        ASSERT_TRUE(capture->Close());
        Bytes expected(rec.data.begin(), rec.data.begin() + 5 * c.bytesPerBuffer / 2);
        if (c.bits == 8)
            for (std::uint8_t& b : expected) b ^= 0x80;
        EXPECT_EQ(test::FileBytes(rec.dir / "take.raw"), expected) << c.bits << "x" << c.channels;
    }
}

TEST(WaveInPortTest, CaptureTakesBuffersOfSixtyFourKilobytesAndMore) {
    for (int bits : {8, 16}) {
        Recording rec(bits, 2, 40000);  // 80000 or 160000 bytes
        SimulatedDriver driver(Files(rec.dir, "take.wav"));
        std::unique_ptr<SoundWriter> capture = SoundWriter::Create((rec.dir / "take.raw").string());
        ASSERT_NE(capture, nullptr);
        capture->Begin(SoundFormat{});
        {
            WaveInPort port(driver, 0);
            ASSERT_TRUE(port.Open(40000, 8000, static_cast<std::uint8_t>(bits / 8), 1));
            ASSERT_TRUE(port.AttachStream(capture.get()));
            ASSERT_TRUE(port.Start());
            driver.AdvanceFrames(WaveDirection::Input, 40000);
            EXPECT_TRUE(port.Service());
        }
        ASSERT_TRUE(capture->Close());
        Bytes expected = rec.data;
        if (bits == 8)
            for (std::uint8_t& b : expected) b ^= 0x80;
        EXPECT_EQ(test::FileBytes(rec.dir / "take.raw"), expected) << bits;
    }
}

TEST(WaveInPortTest, ADrainTakesAtMostTheWholeRingOnce) {
    Recording rec(16, 1, 400);
    SimulatedDriver driver(Files(rec.dir, "take.wav"));
    WaveInPort port(driver, 0);
    ASSERT_TRUE(port.Open(4, 8000, 2, 0));
    ASSERT_TRUE(port.Start());
    // Twelve buffers' worth of time with nobody draining: the device had
    // only the eight queued buffers; the rest of the sound is lost.
    driver.AdvanceFrames(WaveDirection::Input, 48);
    EXPECT_TRUE(port.Service());
    EXPECT_EQ(port.CurrentBuffer(), 0);  // all eight, stopped where it began
    EXPECT_FALSE(port.Service());
    EXPECT_TRUE(std::equal(port.buffer(0), port.buffer(0) + port.RingBytes(), rec.data.begin()));
    // The first frame is repeated after the ring's end for reads one frame
    // ahead of the last.
    EXPECT_EQ(port.RingMemory()[port.RingBytes()], rec.data[0]);
    EXPECT_EQ(port.RingMemory()[port.RingBytes() + 1], rec.data[1]);
    // The recording clock counts every frame of the time that passed.
    EXPECT_NEAR(port.GetPosition(), 48 / 8000.0, 1e-6);
    // Given back to the device, the buffers record again, from where the
    // input has got to.
    driver.AdvanceFrames(WaveDirection::Input, 4);
    EXPECT_TRUE(port.Service());
    EXPECT_TRUE(std::equal(port.buffer(0), port.buffer(0) + 8, rec.data.begin() + 48 * 2));
}

TEST(WaveInPortTest, ClockIsTheDeviceCountAndIgnoresSetPosition) {
    SimulatedDriver driver({});
    WaveInPort port(driver, 0);
    ASSERT_TRUE(port.Open(100, 11025, 2, 1));
    EXPECT_EQ(port.GetPosition(), 0.0f);
    ASSERT_TRUE(port.Start());
    EXPECT_EQ(port.GetPosition(), 0.0f);
    driver.AdvanceFrames(WaveDirection::Input, 11025);
    EXPECT_NEAR(port.GetPosition(), 1.0, 1e-6);
    port.SetPosition(5.0f);
    EXPECT_NEAR(port.GetPosition(), 1.0, 1e-6);
}

TEST(EnumerateDevicesTest, OnePortPerDeviceInDeviceOrder) {
    AudioDevices sim;
    EnumerateDevices(sim, std::make_unique<SimulatedDriver>(SimulatedDriver::Options{}));
    ASSERT_EQ(sim.outputs.size(), 1u);
    ASSERT_EQ(sim.inputs.size(), 1u);
    EXPECT_EQ(sim.outputs[0]->deviceId(), 0);
    EXPECT_EQ(sim.primaryInput, nullptr);
    EXPECT_EQ(sim.primaryOutput, nullptr);
    DeviceCaps caps;
    sim.outputs[0]->GetCaps(caps);
    EXPECT_STREQ(caps.productName, "Simulated output");
    sim.inputs[0]->GetCaps(caps);
    EXPECT_STREQ(caps.productName, "Simulated input");

    AudioDevices none;
    EnumerateDevices(none, MakeNullAudioDriver());
    EXPECT_TRUE(none.outputs.empty());
    EXPECT_TRUE(none.inputs.empty());
}

}  // namespace
}  // namespace vard
