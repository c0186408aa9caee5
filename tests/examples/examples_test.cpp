// End-to-end runs: the built vard renders the programs of examples/ with -e
// in a scratch folder, on each backend, and the files it writes are compared
// byte for byte with what a small model of the language's arithmetic,
// written here independently of the engine, says they must hold.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <algorithm>
#include <cmath>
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

// --- The model: 15-bit fixed point, wrapping sums, floored products. ---

std::int32_t Raw(double literal) {
    return static_cast<std::int32_t>(
        std::nearbyint(static_cast<double>(static_cast<float>(literal)) * 32768.0));
}
std::int32_t Add(std::int32_t a, std::int32_t b) {
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(a) + static_cast<std::uint32_t>(b));
}
std::int32_t Mul(std::int32_t a, std::int32_t b) {
    std::int64_t p = static_cast<std::int64_t>(a) * b;
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(p >> 15));
}
std::int16_t Clip(std::int32_t v) {
    return static_cast<std::int16_t>(v > 32767 ? 32767 : v < -32768 ? -32768 : v);
}
void Put16(Bytes& out, std::int32_t v) {
    std::uint16_t s = static_cast<std::uint16_t>(Clip(v));
    out.push_back(static_cast<std::uint8_t>(s & 0xFF));
    out.push_back(static_cast<std::uint8_t>(s >> 8));
}
void Put8(Bytes& out, std::int32_t v) {
    out.push_back(static_cast<std::uint8_t>(static_cast<std::uint16_t>(Clip(v)) >> 8));
}

// examples/saw.tvn, sample by sample.
void ModelSaw(int samples, Bytes& mono16, Bytes& stereo8) {
    std::int32_t saw = 0;  // the previous sample's value, 0 before the first
    for (int n = 0; n < samples; ++n) {
        saw = saw > Raw(0.9) ? Add(saw, -Raw(1.8)) : Add(saw, Raw(0.1));
        Put16(mono16, Mul(saw, Raw(0.75)));
        Put8(stereo8, saw);
        std::int32_t folded = Mul(saw < 0 ? -saw : saw, Raw(3.0));
        Put8(stereo8, Add(folded, -Raw(1.0)));
    }
}

// --- Running the program. ---

std::uint32_t Le32(const Bytes& b, std::size_t at) {
    return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | static_cast<std::uint32_t>(b[at + 3]) << 24;
}
std::uint16_t Le16(const Bytes& b, std::size_t at) {
    return static_cast<std::uint16_t>(b[at] | b[at + 1] << 8);
}

class ExampleRun : public ::testing::TestWithParam<const char*> {
  protected:
    void SetUp() override {
        backend_ = GetParam();
        if (backend_ == "native" && !NativeBackendAvailable())
            GTEST_SKIP() << "no native backend in this build";
        dir_ = test::ScratchDir();
    }

    // Runs vard in the scratch folder with standard input that never has a
    // key; returns the exit code and leaves the console text in output_.
    int Vard(const std::string& arguments) {
        const test::RunResult r =
            test::RunProgram(test::Program::kVard, arguments,
                             {.dir = dir_, .environment = "VARD_BACKEND=" + backend_});
        output_ = r.out;
        return r.status;
    }

    // Copies a program of examples/ into the scratch folder and answers its
    // name there (a source name may not start with "/", which marks options).
    std::string Example(const char* name) {
        fs::copy_file(fs::path(VARD_SOURCE_DIR) / "examples" / name, dir_ / name,
                      fs::copy_options::overwrite_existing);
        return name;
    }

    std::string backend_;
    fs::path dir_;
    std::string output_;
};

TEST_P(ExampleRun, SawMatchesTheModelAcrossBlocksWithAShortLastOne) {
    // 0.55 s at 8000 Hz is 4400 samples: four blocks of 1000 and one of 400.
    ASSERT_EQ(Vard("-e0.55 -l1000 " + Example("saw.tvn")), 0) << output_;
    Bytes mono16, stereo8;
    ModelSaw(4400, mono16, stereo8);
    EXPECT_EQ(test::FileBytes(dir_ / "saw.raw"), mono16) << output_;
    EXPECT_EQ(test::FileBytes(dir_ / "saw8.raw"), stereo8) << output_;
}

TEST_P(ExampleRun, SawWithOneBlockMatchesTheModel) {
    ASSERT_EQ(Vard("-e0.1 " + Example("saw.tvn")), 0) << output_;
    Bytes mono16, stereo8;
    ModelSaw(800, mono16, stereo8);
    EXPECT_EQ(test::FileBytes(dir_ / "saw.raw"), mono16);
    EXPECT_EQ(test::FileBytes(dir_ / "saw8.raw"), stereo8);
}

TEST_P(ExampleRun, ConsoleShowsTheStagesAndTheFlatFileStays) {
    ASSERT_EQ(Vard("-e0.01 " + Example("saw.tvn")), 0);
    std::size_t at = 0;
    for (const char* line :
         {"Preprocessing file ", "Compiling...", "Executing ...", "Load: ", "Done.\n"}) {
        std::size_t found = output_.find(line, at);
        ASSERT_NE(found, std::string::npos) << line << " in:\n" << output_;
        at = found;
    }
    EXPECT_NE(test::FileText(dir_ / "VARD.I").find("outfile(\"saw.raw\""), std::string::npos);
}

TEST_P(ExampleRun, WavNameOrOptionWritesAHeaderInFrontOfTheSameSamples) {
    // 0.25 s at 22050 Hz: 5512.5 rounds to the even 5512 samples. The demo
    // writes demo.wav, a WAV file by its name; -w changes nothing then.
    ASSERT_EQ(Vard("-e0.25 " + Example("demo.tvn")), 0) << output_;
    Bytes byName = test::FileBytes(dir_ / "demo.wav");
    ASSERT_EQ(Vard("-e0.25 -w -l1000 " + Example("demo.tvn")), 0) << output_;
    Bytes wav = test::FileBytes(dir_ / "demo.wav");
    EXPECT_EQ(byName, wav);
    const Bytes plain(wav.begin() + std::min<std::size_t>(44, wav.size()), wav.end());

    ASSERT_EQ(plain.size(), 5512u * 2);
    ASSERT_EQ(wav.size(), 44 + plain.size());
    EXPECT_EQ(std::string(wav.begin(), wav.begin() + 4), "RIFF");
    EXPECT_EQ(Le32(wav, 4), 36 + plain.size());
    EXPECT_EQ(std::string(wav.begin() + 8, wav.begin() + 16), "WAVEfmt ");
    EXPECT_EQ(Le32(wav, 16), 16u);
    EXPECT_EQ(Le16(wav, 20), 1);  // PCM
    EXPECT_EQ(Le16(wav, 22), 1);  // mono
    EXPECT_EQ(Le32(wav, 24), 22050u);
    EXPECT_EQ(Le32(wav, 28), 44100u);
    EXPECT_EQ(Le16(wav, 32), 2);
    EXPECT_EQ(Le16(wav, 34), 16);
    EXPECT_EQ(std::string(wav.begin() + 36, wav.begin() + 40), "data");
    EXPECT_EQ(Le32(wav, 40), plain.size());
    EXPECT_TRUE(std::equal(plain.begin(), plain.end(), wav.begin() + 44));

    // The demo is not silent: its louder samples reach a fair part of full scale.
    int loudest = 0;
    for (std::size_t i = 0; i + 1 < plain.size(); i += 2)
        loudest = std::max(loudest, std::abs(static_cast<std::int16_t>(Le16(plain, i))));
    EXPECT_GT(loudest, 8000);
}

TEST_P(ExampleRun, CompileErrorNamesTheFlatFileLine) {
    std::ofstream(dir_ / "bad.tvn") << "// a comment line the flat file drops\n{\n a = 1\n\n"
                                       " b = foo + 1\n}\n";
    EXPECT_EQ(Vard("-e1 bad.tvn"), 1);
    EXPECT_NE(output_.find("\nUnknown identifier \"foo\" at line 3\n"), std::string::npos)
        << output_;
    EXPECT_EQ(output_.find("Executing"), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(Backend, ExampleRun, ::testing::Values("interp", "native"));

}  // namespace
}  // namespace vard
