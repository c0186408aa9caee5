// The module-to-song flow end to end: a tracker module made here goes through
// the built korvel, then the built vard renders the generated source with -e
// and -w on each backend. The sample at which every note starts in the
// rendered file is compared with a schedule computed here from the module's
// rows and speeds alone.
#include <gtest/gtest.h>

#include <cmath>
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

using korvel_test::FileBytes;
using korvel_test::ModuleBuilder;
using korvel_test::TempDirectory;

constexpr double kRate = 22050.0;
constexpr int kPeriodC = 428;  // a middle note of the tracker's range

// A row is a sixteenth note of 12 ticks at 48 ticks per quarter, and speed s
// lasts (s + 1) × 65536 µs per quarter. The song starts at speed 6. Every
// note starts at its exact time since the start, rounded to a sample.
struct Row {
    int row;
    int newSpeed;  // 0: unchanged
};

std::vector<std::int64_t> ExpectedStarts(const std::vector<Row>& notes) {
    std::vector<std::int64_t> starts;
    int speed = 6;
    long double exact = 0.0L;
    int lastRow = 0;
    for (const Row& n : notes) {
        const long double samplesPerTick = kRate * (speed + 1) * 65536e-6L / 48.0L;
        exact += static_cast<long double>(n.row - lastRow) * 12.0L * samplesPerTick;
        lastRow = n.row;
        if (n.newSpeed != 0) speed = n.newSpeed;
        starts.push_back(static_cast<std::int64_t>(std::nearbyint(exact)));
    }
    return starts;
}

// Samples of the first channel of a 16-bit WAV file written by vard.
std::vector<std::int16_t> WavSamples(const std::vector<std::uint8_t>& bytes, int channels) {
    std::vector<std::int16_t> samples;
    for (std::size_t i = 44; i + 1 < bytes.size(); i += 2 * channels)
        samples.push_back(static_cast<std::int16_t>(bytes[i] | bytes[i + 1] << 8));
    return samples;
}

// Where sound starts after at least `quiet` silent samples (or at 0).
std::vector<std::int64_t> SoundStarts(const std::vector<std::int16_t>& samples, int quiet) {
    std::vector<std::int64_t> starts;
    int silent = quiet;
    for (std::size_t s = 0; s < samples.size(); ++s) {
        if (samples[s] == 0) {
            ++silent;
            continue;
        }
        if (silent >= quiet) starts.push_back(static_cast<std::int64_t>(s));
        silent = 0;
    }
    return starts;
}

class ModuleToSongTest : public ::testing::TestWithParam<const char*> {};

TEST_P(ModuleToSongTest, NotesStartAtTheSamplesOfTheirRows) {
    const std::string backend = GetParam();
    if (backend == "native" && !NativeBackendAvailable())
        GTEST_SKIP() << "no native backend in this build";
    TempDirectory dir;

    // One short sample, so that every note is a burst followed by silence;
    // a speed change on row 4 moves every later row.
    const std::vector<Row> notes = {{0, 0}, {3, 0}, {4, 3}, {9, 0}, {10, 0}, {16, 0}};
    ModuleBuilder module;
    module.Sample(1).name = "click";
    module.Sample(1).lengthWords = 16;
    for (const Row& n : notes) {
        if (n.newSpeed != 0) {
            module.SetCell(0, n.row, 0, 1, kPeriodC, 15, n.newSpeed);
        } else {
            module.SetCell(0, n.row, 0, 1, kPeriodC);
        }
    }
    module.WriteTo("SONG.MOD");

    const vard::test::RunResult korvel =
        vard::test::RunProgram(vard::test::Program::kKorvel, "-s SONG.MOD");
    ASSERT_EQ(korvel.status, 0) << korvel.out;
    {
        std::ofstream program("render.tvn");
        program << "#include midi.tvh\n{\n\tadd = 0;\n\tladd = 0;\n\tradd = 0;\n"
                << "#include SONG.TVN\n"
                << "\toutfile(\"song.wav\", 22050, 2, 1, add + ladd + radd)\n}\n";
    }
    // No -m: the midifile statement of the generated source reads the song.
    const vard::test::RunResult vard = vard::test::RunProgram(
        vard::test::Program::kVard, "-i'" VARD_SOURCE_DIR "/lib' -e -w render.tvn",
        {.environment = "VARD_BACKEND=" + backend});
    ASSERT_EQ(vard.status, 0) << vard.out;

    const std::vector<std::int16_t> samples = WavSamples(FileBytes("song.wav"), 1);
    ASSERT_FALSE(samples.empty()) << vard.out;
    const std::vector<std::int64_t> expected = ExpectedStarts(notes);
    EXPECT_EQ(SoundStarts(samples, 200), expected);
    // -e alone: the run ends two seconds after the song's last event.
    EXPECT_GE(samples.size(), static_cast<std::size_t>(expected.back() + 2 * 22050));
}

INSTANTIATE_TEST_SUITE_P(Backends, ModuleToSongTest, ::testing::Values("interp", "native"),
                         [](const auto& info) { return std::string(info.param); });

}  // namespace
}  // namespace vard
