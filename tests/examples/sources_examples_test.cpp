// The sound-source examples run by the built vard on each backend, in a
// scratch folder: wavegen.tvn (written as a WAV file that the others then
// play), average.tvn, delay_echo.tvn, infile.tvn and sample.tvn with a song
// written here. Each output is checked against what its program must give,
// and the two backends must write the same bytes.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "tests/support/program_run.h"
#include "vard/engine/backend/emitter.h"

namespace vard {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;
using Frames = std::vector<std::int32_t>;

// Channel channel of 16-bit little-endian frames of channels channels,
// starting at byte skip.
Frames Channel(const Bytes& b, int channels, int channel, std::size_t skip = 0) {
    Frames out;
    const std::size_t frame = 2u * static_cast<std::size_t>(channels);
    for (std::size_t at = skip + 2u * static_cast<std::size_t>(channel); at + 1 < b.size();
         at += frame) {
        out.push_back(static_cast<std::int16_t>(b[at] | b[at + 1] << 8));
    }
    return out;
}

std::int32_t Mul(std::int32_t a, std::int32_t b) {
    return static_cast<std::int32_t>(
        static_cast<std::uint32_t>((static_cast<std::int64_t>(a) * b) >> 15));
}

// A song of two notes: middle C for a quarter of a second, then A above it
// for another quarter, at 120 beats a minute and 96 ticks a beat.
void WriteSong(const fs::path& path) {
    const std::uint8_t track[] = {0x00, 0xFF, 0x51, 0x03, 0x07, 0xA1, 0x20,  // tempo 500000 µs
                                  0x00, 0x90, 60,   100,  48,   0x80, 60,   0,    0x00, 0x90,
                                  69,   100,  48,   0x80, 69,   0,    0x00, 0xFF, 0x2F, 0x00};
    Bytes file = {
        'M', 'T', 'h', 'd', 0,   0,   0,   6, 0, 0, 0,
        1,   0,   96,  'M', 'T', 'r', 'k', 0, 0, 0, static_cast<std::uint8_t>(sizeof track)};
    file.insert(file.end(), std::begin(track), std::end(track));
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(file.data()),
               static_cast<std::streamsize>(file.size()));
}

class SourceExamples : public ::testing::Test {
  protected:
    // Runs vard in a scratch folder of the backend; the exit code.
    int Vard(const char* backend, const std::string& arguments) {
        const test::RunResult r = test::RunProgram(
            test::Program::kVard, arguments,
            {.dir = Dir(backend), .environment = std::string("VARD_BACKEND=") + backend});
        console_ = r.out;
        return r.status;
    }
    // A leading "/" starts an option, so the program is copied next to its
    // outputs and named bare.
    std::string Example(const char* backend, const char* name) {
        fs::copy_file(fs::path(VARD_SOURCE_DIR) / "examples" / name, Dir(backend) / name,
                      fs::copy_options::overwrite_existing);
        return name;
    }
    fs::path Dir(const char* backend) {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        fs::path dir =
            fs::current_path() / (std::string("sources_") + info->name() + "_" + backend);
        if (!fs::exists(dir)) fs::create_directories(dir);
        return dir;
    }
    // Runs the example on every backend this build has (after the wave file
    // the others read) and answers the output file of each.
    std::vector<Bytes> RunEach(const char* example, const std::string& args, const char* output) {
        std::vector<Bytes> outputs;
        for (const char* backend : {"interp", "native"}) {
            if (std::string(backend) == "native" && !NativeBackendAvailable()) continue;
            fs::remove_all(Dir(backend));
            Dir(backend);
            WriteSong(Dir(backend) / "notes.mid");
            EXPECT_EQ(Vard(backend, "-w -e1 " + Example(backend, "wavegen.tvn")), 0) << console_;
            EXPECT_EQ(Vard(backend, args + " " + Example(backend, example)), 0) << console_;
            EXPECT_NE(console_.find("Done."), std::string::npos) << console_;
            outputs.push_back(test::FileBytes(Dir(backend) / output));
            wave_ = test::FileBytes(Dir(backend) / "wavegen.wav");
        }
        for (std::size_t i = 1; i < outputs.size(); ++i) {
            EXPECT_EQ(outputs[i], outputs[0]) << "the backends differ";
        }
        return outputs;
    }

    std::string console_;
    Bytes wave_;
};

TEST_F(SourceExamples, WavegenWritesASineAndASawtoothWithATriangle) {
    const Bytes wav = RunEach("wavegen.tvn", "-w -e0.1", "wavegen.wav")[0];
    ASSERT_EQ(wav.size(), 44u + 800 * 4);
    const Frames left = Channel(wav, 2, 0, 44);
    const Frames right = Channel(wav, 2, 1, 44);
    // 500 Hz at 8000 Hz: sixteen samples a cycle, the peak at a quarter.
    EXPECT_EQ(left[0], 0);
    EXPECT_EQ(left[4], Mul(32767, 26214));
    EXPECT_EQ(left[12], Mul(-32767, 26214));
    for (std::size_t s = 16; s < left.size(); ++s) ASSERT_EQ(left[s], left[s - 16]) << s;
    // The 250 Hz sawtooth repeats every 32 samples, the triangle every 4.
    for (std::size_t s = 32; s < right.size(); ++s) ASSERT_EQ(right[s], right[s - 32]) << s;
    EXPECT_EQ(right[0], 0);
}

TEST_F(SourceExamples, AverageTurnsEdgesIntoRampsAndAWholeCycleIntoSilence) {
    const Bytes raw = RunEach("average.tvn", "-e0.05", "average.raw")[0];
    const Frames four = Channel(raw, 2, 0);
    const Frames sixteen = Channel(raw, 2, 1);
    ASSERT_EQ(four.size(), 400u);
    // The square is 16383 for 8 samples, then -16384 for 8.
    EXPECT_EQ(
        (Frames(four.begin(), four.begin() + 12)),
        (Frames{4095, 8191, 12287, 16383, 16383, 16383, 16383, 16383, 8191, -1, -8193, -16384}));
    // A whole cycle sums to -8: -1 after the division by 16.
    for (std::size_t s = 15; s < sixteen.size(); ++s) ASSERT_EQ(sixteen[s], -1) << s;
}

TEST_F(SourceExamples, DelayEchoRepeatsThePluckAfterTheLine) {
    const Bytes raw = RunEach("delay_echo.tvn", "-e0.5 -l1000", "delay_echo.raw")[0];
    const Frames out = Channel(raw, 1, 0);
    ASSERT_EQ(out.size(), 4000u);
    // The pluck sounds for 400 samples, the tap copy for the next 400; then
    // silence until the line of 1600 samples gives the pluck back unchanged.
    bool sounding = false;
    for (std::size_t s = 0; s < 400; ++s) sounding = sounding || out[s] != 0;
    EXPECT_TRUE(sounding);
    for (std::size_t s = 800; s < 1600; ++s) ASSERT_EQ(out[s], 0) << s;
    for (std::size_t s = 0; s < 400; ++s) ASSERT_EQ(out[1600 + s], out[s]) << s;
}

TEST_F(SourceExamples, InfilePlaysAWaveFileAtItsRateAndAtHalfSpeed) {
    const Bytes raw = RunEach("infile.tvn", "-e0.2 -l300", "infile.raw")[0];
    const Frames left = Channel(raw, 2, 0);
    const Frames right = Channel(raw, 2, 1);
    const Frames waveLeft = Channel(wave_, 2, 0, 44);
    const Frames waveRight = Channel(wave_, 2, 1, 44);
    ASSERT_EQ(left.size(), 1600u);
    // A silent frame comes before the file's first: one sample late, across
    // blocks of 300 samples.
    EXPECT_EQ(left[0], 0);
    for (std::size_t s = 1; s < left.size(); ++s) ASSERT_EQ(left[s], waveLeft[s - 1]) << s;
    for (std::size_t s = 2; s < right.size(); ++s) {
        ASSERT_EQ(right[s], waveRight[s / 2 - 1]) << s;
    }
}

TEST_F(SourceExamples, SamplePlaysEachNoteFromTheStartAtItsPitch) {
    const Bytes raw = RunEach("sample.tvn", "-e0.6", "sample.raw")[0];
    const Frames out = Channel(raw, 1, 0);
    const Frames waveLeft = Channel(wave_, 2, 0, 44);
    ASSERT_EQ(out.size(), 4800u);
    const std::int32_t seventy = 22938;  // 0.7
    // Middle C at 8000 / 500 of the recorded pitch: 0.52 frames a sample.
    EXPECT_EQ(out[0], 0);
    EXPECT_EQ(out[1], 0);
    EXPECT_EQ(out[2], Mul(waveLeft[1], seventy));
    // The second note restarts the sample at its own sample, 0.88 frames a
    // sample.
    EXPECT_EQ(out[2000], 0);
    EXPECT_EQ(out[2001], 0);
    EXPECT_EQ(out[2002], Mul(waveLeft[1], seventy));
    // After the last note's end: silence.
    for (std::size_t s = 4000; s < out.size(); ++s) ASSERT_EQ(out[s], 0) << s;
}

}  // namespace
}  // namespace vard
