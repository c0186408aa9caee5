// What the built vard writes and says about its outputs, on both backends:
// WAV by the file name, the warning about outfile rates that differ, the
// level report at the end of a run, and the code listing VARD_DUMP_CODE asks
// for.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "tests/support/program_run.h"
#include "vard/engine/backend/emitter.h"

namespace vard::test {
namespace {

class OutputRun : public ::testing::TestWithParam<std::string> {
  protected:
    void SetUp() override {
        if (GetParam() == "native" && !NativeBackendAvailable())
            GTEST_SKIP() << "no native backend in this build";
    }
};

TEST_P(OutputRun, NamesEndingInWavGetAHeaderOthersStayRaw) {
    ProgramRun run(GetParam());
    std::ofstream(run.dir() / "p.tvn") << "{\n x = wavegen(4, delta(100)) * 0.5\n"
                                          " outfile(\"a.wav\", 8000, 2, 1, x)\n"
                                          " outfile(\"b.WAV\", 8000, 1, 2, x, x)\n"
                                          " outfile(\"c.Wav.raw\", 8000, 2, 1, x)\n"
                                          " outfile(\"wav\", 8000, 2, 1, x)\n}\n";
    ASSERT_EQ(run.Vard("-e0.1 p.tvn", GetParam()), 0) << run.console();
    const auto a = run.Bytes("a.wav");
    const auto b = run.Bytes("b.WAV");
    const auto raw = run.Bytes("c.Wav.raw");
    ASSERT_EQ(raw.size(), 1600u);
    EXPECT_EQ(run.Bytes("wav"), raw);
    ASSERT_EQ(a.size(), 44u + 1600u);
    EXPECT_EQ(std::string(a.begin(), a.begin() + 4), "RIFF");
    EXPECT_TRUE(std::equal(raw.begin(), raw.end(), a.begin() + 44));
    // 8-bit stereo: unsigned samples, as WAV files hold them.
    ASSERT_EQ(b.size(), 44u + 1600u);
    EXPECT_EQ(std::string(b.begin() + 8, b.begin() + 12), "WAVE");
    EXPECT_EQ(b[44], 0x80);
}

TEST_P(OutputRun, DifferentRatesAreWarnedAboutOnceNamingTheFiles) {
    ProgramRun run(GetParam());
    std::ofstream(run.dir() / "p.tvn") << "{\n outfile(\"low.raw\", 22050, 2, 1, 0)\n"
                                          " outfile(\"high.raw\", 44100, 2, 1, 0)\n}\n";
    ASSERT_EQ(run.Vard("-e0.01 p.tvn", GetParam()), 0) << run.console();
    const std::string warning =
        "Warning: the outfile statements ask for different rates (\"low.raw\" 22050, "
        "\"high.raw\" 44100); every file runs at 44100 Hz\n";
    const std::size_t at = run.console().find(warning);
    ASSERT_NE(at, std::string::npos) << run.console();
    EXPECT_EQ(run.console().find(warning, at + 1), std::string::npos);
    EXPECT_EQ(run.Bytes("low.raw").size(), 441u * 2);

    std::ofstream(run.dir() / "same.tvn") << "{\n outfile(\"x.raw\", 8000, 2, 1, 0)\n"
                                             " outfile(\"y.raw\", 8000, 2, 1, 0)\n}\n";
    ASSERT_EQ(run.Vard("-e0.01 same.tvn", GetParam()), 0);
    EXPECT_EQ(run.console().find("Warning"), std::string::npos) << run.console();
}

// A sine at half level on the left and one at twice full level on the
// right: 8000 samples, of which the right clips wherever |2 sin| > 1.
TEST_P(OutputRun, LevelReportEndsTheRun) {
    ProgramRun run(GetParam());
    std::ofstream(run.dir() / "p.tvn") << "{\n s = wavegen(4, delta(50))\n"
                                          " outfile(\"mix.wav\", 8000, 2, 2, s * 0.5, s * 2)\n"
                                          " outfile(\"quiet.raw\", 8000, 2, 1, s * 0.1)\n"
                                          " outfile(\"none.raw\", 8000, 2, 1, 0)\n}\n";
    for (const char* flag : {"", "-noclip "}) {
        ASSERT_EQ(run.Vard(std::string(flag) + "-e1 p.tvn", GetParam()), 0) << run.console();
        const std::string word = *flag != 0 ? "wrapped" : "clipped";
        // The right channel is beyond 16 bits for 2/3 of every cycle.
        const std::size_t mix = run.console().find("\nmix.wav: peak -6.0 / +6.0 dBFS, ");
        ASSERT_NE(mix, std::string::npos) << run.console();
        const std::size_t countAt = run.console().find(", ", mix) + 2;
        const long count = std::stol(run.console().substr(countAt));
        EXPECT_NEAR(count, 8000 * 2 / 3, 40);
        EXPECT_EQ(run.console().substr(run.console().find(' ', countAt), 17),
                  " samples " + word + "\n");
        EXPECT_NE(run.console().find("\nquiet.raw: peak -20.0 dBFS, 0 samples " + word + "\n"),
                  std::string::npos)
            << run.console();
        EXPECT_NE(run.console().find("\nnone.raw: peak -inf dBFS, 0 samples " + word + "\n"),
                  std::string::npos);
    }
}

// One listing per program written: a run without events writes its first
// block's program and keeps it. A file that cannot be opened ends the run
// before it starts.
TEST_P(OutputRun, CodeListingOfEveryProgramWritten) {
    ProgramRun run(GetParam());
    std::ofstream(run.dir() / "p.tvn")
        << "{\n outfile(\"a.raw\", 8000, 2, 1, wavegen(4, delta(100)))\n}\n";
    ASSERT_EQ(run.Vard("-l512 -e0.1 p.tvn", GetParam(), "VARD_DUMP_CODE=code.txt"), 0)
        << run.console();
    const std::vector<std::uint8_t> bytes = run.Bytes("code.txt");
    const std::string text(bytes.begin(), bytes.end());
    EXPECT_EQ(text.rfind("; program for the block at sample 0, 512 samples\n", 0), 0u) << text;
    EXPECT_EQ(text.find("; program for", 1), std::string::npos) << "later blocks kept it";
    EXPECT_GT(text.size(), 200u) << text;

    EXPECT_NE(run.Vard("-e0.1 p.tvn", GetParam(), "VARD_DUMP_CODE=no/such/folder/code.txt"), 0);
    EXPECT_NE(run.console().find("Could not open file \"no/such/folder/code.txt\""),
              std::string::npos)
        << run.console();
}

INSTANTIATE_TEST_SUITE_P(Backend, OutputRun, ::testing::ValuesIn(RunBackends()));

}  // namespace
}  // namespace vard::test
