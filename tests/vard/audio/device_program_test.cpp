// Whole programs with indevice and outdevice through the built vard with
// VARD_AUDIO=sim, on each backend: the recording is a WAV file made here, and
// what the simulated card played is compared with what the program must
// compute from it, eight blocks later.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <string>

#include "sim_fixture.h"
#include "tests/support/program_run.h"
#include "vard/engine/backend/emitter.h"

namespace vard {
namespace {

using test::Bytes;

// x × 0.5 with the language's fixed-point product (floored).
std::int32_t Half(std::int32_t x) {
    // Multiplying by 16384 and shifting right by 15 takes half, rounded toward minus infinity: -3
    // gives -49152 >> 15 = -2, not -1.
    return static_cast<std::int32_t>((static_cast<std::int64_t>(x) * 16384) >> 15);
}

// Reads a little-endian signed 16-bit sample at a byte offset; bytes 0x00, 0x80 make 32768, which
// the cast turns into -32768.
std::int16_t Le16s(const Bytes& b, std::size_t at) {
    return static_cast<std::int16_t>(b[at] | b[at + 1] << 8);
}

class DeviceProgram : public ::testing::TestWithParam<const char*> {
  protected:
    void SetUp() override {
        backend_ = GetParam();
        if (backend_ == "native" && !NativeBackendAvailable())
            GTEST_SKIP() << "no native backend in this build";
        // The WAV holds 6000 frames (0.75 s at 8000 Hz), more than any run here reads; the loop's
        // low two bytes of each unsigned value are the signed sample.
        dir_ = test::ScratchDir();
        // 16-bit mono at 8000 Hz: a pattern that differs from frame to frame.
        for (int k = 0; k < 6000; ++k)
            test::PutLe(input_, static_cast<std::uint32_t>((k * 37) % 20000 - 10000), 2);
        test::WriteFileBytes(dir_ / "in.wav", test::Wav(8000, 1, 16, input_));
    }

    std::int16_t Input(std::size_t frame) const {
        // Frames past the end of the recording read as silence, so expected values need no bounds
        // check of their own.
        return frame * 2 + 1 < input_.size() ? Le16s(input_, frame * 2) : 0;
    }

    int Vard(const std::string& program, const std::string& options) {
        // The program file and every output land in the scratch folder, where vard runs.
        std::ofstream(dir_ / "prog.tvn") << program;
        const test::RunResult run = test::RunProgram(
            test::Program::kVard, options + " prog.tvn",
            {.dir = dir_,
             .environment = "VARD_BACKEND=" + backend_ +
                            " VARD_AUDIO=sim VARD_AUDIO_OUT=played.wav VARD_AUDIO_IN=in.wav"});
        // The console text is kept so that failed assertions can show it.
        output_ = run.out;
        return run.status;
    }

    std::string backend_;
    test::fs::path dir_;
    Bytes input_;
    std::string output_;
};

TEST_P(DeviceProgram, PlaysWhatItRecordsEightBlocksLater) {
    ASSERT_EQ(Vard("{\n  outdevice(1, 8000, 2, 2, indevice(1, 8000, 2, 1, \"take.raw\")[1], "
                   "0.25)\n}\n",
                   "-e0.5 -l100"),
              0)
        << output_;
    ASSERT_NE(output_.find("Done."), std::string::npos) << output_;
    const Bytes played = test::WavData(dir_ / "played.wav");
    // 0.5 s at 8000 Hz in blocks of 100, every block played out at the end.
    ASSERT_EQ(played.size(), 4000u * 4);
    for (std::size_t n = 0; n < 4000; ++n) {
        const std::size_t block = n / 100;
        // Eight blocks of 100 frames are an 800-frame delay, so blocks 0 to 7 play silence.
        const std::int16_t left = block < 8 ? 0 : Input(n - 800);
        ASSERT_EQ(Le16s(played, 4 * n), left) << "sample " << n;
        // The constant 0.25 played as 16 bits is 0.25 × 32768 = 8192.
        ASSERT_EQ(Le16s(played, 4 * n + 2), 8192) << "sample " << n;
    }
    // The capture file holds whole recorded buffers from the start.
    const Bytes capture = test::FileBytes(dir_ / "take.raw");
    // One buffer is 100 mono 16-bit frames, 200 bytes.
    EXPECT_EQ(capture.size() % 200, 0u);
    EXPECT_GE(capture.size(), 32u * 200);
    // The capture must equal the start of the WAV data, frame for frame.
    EXPECT_TRUE(std::equal(capture.begin(), capture.end(), input_.begin()));
}

TEST_P(DeviceProgram, StereoEightBitOutputOfAHalvedRecording) {
    ASSERT_EQ(Vard("{\n  x = indevice(0 + 1, 8000, 2, 1)[1];\n"
                   "  outdevice(1, 8000.4, 1, 2, x, x * 0.5)\n}\n",
                   "-e0.25 -l50"),
              0)
        << output_;
    const Bytes played = test::WavData(dir_ / "played.wav");
    // Eight-bit stereo is two bytes per frame.
    ASSERT_EQ(played.size(), 2000u * 2);
    for (std::size_t n = 0; n < 2000; ++n) {
        // With blocks of 50 frames the eight-block delay is 400 frames.
        const std::int32_t x = n < 400 ? 0 : Input(n - 400);
        const auto left =
            static_cast<std::uint8_t>((static_cast<std::uint16_t>(test::Clip(x)) >> 8) ^ 0x80);
        const auto right = static_cast<std::uint8_t>(
            (static_cast<std::uint16_t>(test::Clip(Half(x))) >> 8) ^ 0x80);
        ASSERT_EQ(played[2 * n], left) << "sample " << n;
        ASSERT_EQ(played[2 * n + 1], right) << "sample " << n;
    }
}

TEST_P(DeviceProgram, RecordingIntoAFileWithoutAnOutputDevice) {
    ASSERT_EQ(Vard("{\n  outfile(\"rec.raw\", 8000, 2, 1, indevice(1, 8000, 2, 1)[1])\n}\n",
                   "-e0.25 -l100"),
              0)
        << output_;
    const Bytes rec = test::FileBytes(dir_ / "rec.raw");
    ASSERT_EQ(rec.size(), 2000u * 2);
    // The eight-block delay holds even when only a file and no output device takes the recording.
    for (std::size_t n = 0; n < 2000; ++n)
        ASSERT_EQ(Le16s(rec, 2 * n), n < 800 ? 0 : Input(n - 800)) << "sample " << n;
}

TEST_P(DeviceProgram, DeviceErrorsEndTheCompilation) {
    struct Case {
        const char* program;
        const char* message;
    };
    const Case cases[] = {
        {"{\n  outdevice(2, 8000, 2, 1, 0)\n}\n", "Invalid device number at line 2"},
        // No DefaultOut in a settings file.
        {"{\n  outdevice(0, 8000, 2, 1, 0)\n}\n", "Invalid device number at line 2"},
        {"{\n  x = indevice(2, 8000, 2, 1)[1]\n}\n", "Invalid device number at line 2"},
        {"{\n  outdevice(-1, 8000, 2, 1, 0)\n}\n", "Invalid device number at line 2"},
        // The one simulated input cannot be opened twice.
        {"{\n  x = indevice(1, 8000, 2, 1)[1];\n  y = indevice(1, 8000, 2, 1)[1]\n}\n",
         "Error opening device \"Simulated input\" at line 3"},
        {"{\n  outdevice(1, 0, 2, 1, 0)\n}\n",
         "Error opening device \"Simulated output\" at line 2"},
        {"{\n  x = indevice(1, 8000, 2, 1, \"no/such/dir/take.raw\")[1]\n}\n",
         "Could not create file \"no/such/dir/take.raw\" at line 2"},
        {"{\n  outdevice(1, 8000, 2, 2, 0)\n}\n", "\",\" expected at line 2"},
    };
    for (const Case& c : cases) {
        // Exit status 1, the message and the absence of "Executing" together show that the error
        // stopped the compilation before any run.
        ASSERT_EQ(Vard(c.program, "-e0.1"), 1);
        EXPECT_NE(output_.find(c.message), std::string::npos) << c.program << output_;
        EXPECT_EQ(output_.find("Executing"), std::string::npos) << c.program;
    }
}

// Every test runs once on each backend; the native runs are skipped in SetUp when the build has
// none.
INSTANTIATE_TEST_SUITE_P(Backend, DeviceProgram, ::testing::Values("interp", "native"));

}  // namespace
}  // namespace vard
