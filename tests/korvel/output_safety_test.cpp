// The built korvel when its output cannot be written: the message names the
// file, the exit status is 1, and a sample file that could not be extracted
// whole is removed (a later run would take it for an existing file).
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "tests/support/module_builder.h"
#include "tests/support/program_run.h"

namespace {

namespace fs = std::filesystem;
using korvel_test::ModuleBuilder;

vard::test::RunResult RunKorvel(const std::string& prefix, const std::string& arguments) {
    return vard::test::RunProgram(vard::test::Program::kKorvel, arguments, {.shellPrefix = prefix});
}

// One instrument with a sample of `words` words, playing a note on every
// row of every channel of `patterns` patterns.
ModuleBuilder Busy(int words, int patterns) {
    ModuleBuilder b;
    b.title = "safety";
    b.Sample(1) = {"big", static_cast<uint16_t>(words), 64, 0, 0};
    b.order.clear();
    for (int p = 0; p < patterns; ++p) {
        b.order.push_back(static_cast<uint8_t>(p));
        for (int row = 0; row < 64; ++row)
            for (int channel = 0; channel < 4; ++channel)
                b.SetCell(p, row, channel, 1, row % 2 == 0 ? 428 : 214);
    }
    return b;
}

class KorvelOutput : public ::testing::Test {
  protected:
    korvel_test::TempDirectory dir_;
};

TEST_F(KorvelOutput, ASampleThatCannotBeExtractedWholeIsRemoved) {
    // 64 KB of sample data against a 16 KiB file-size limit.
    Busy(32000, 1).WriteTo("song.MOD");
    const vard::test::RunResult r = RunKorvel("ulimit -f 16;", "-s song");
    EXPECT_EQ(r.status, 1) << r.out;
    EXPECT_NE(r.out.find("Error writing file \"song.1\"\n"), std::string::npos) << r.out;
    EXPECT_FALSE(fs::exists("song.1"));
    EXPECT_FALSE(fs::exists("song.TVN"));
    // Without the limit the next run extracts it whole.
    const vard::test::RunResult again = RunKorvel("", "-s song");
    EXPECT_EQ(again.status, 0) << again.out;
    EXPECT_EQ(fs::file_size("song.1"), 64000u);
}

TEST_F(KorvelOutput, AMidiFileOverTheLimitNamesItself) {
    Busy(8, 8).WriteTo("song.MOD");
    const vard::test::RunResult r = RunKorvel("ulimit -f 1;", "song");
    EXPECT_EQ(r.status, 1) << r.out;
    EXPECT_NE(r.out.find("Error writing file \"song.MID\"\n"), std::string::npos) << r.out;
}

TEST_F(KorvelOutput, ModuleTextsReachTheTerminalWithoutControlCharacters) {
    ModuleBuilder b = Busy(8, 1);
    b.title = "\x1b]0;title\x07";
    b.Sample(1).name = "\x1b[2Jbig\x9b";
    b.WriteTo("song.MOD");
    const vard::test::RunResult r = RunKorvel("", "-i song");
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_NE(r.out.find("Title: ?]0;title?\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("?[2Jbig?"), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find('\x1b'), std::string::npos);
}

TEST_F(KorvelOutput, AnOutputNamingTheModuleOrTheDefinitionFileIsRefused) {
    Busy(8, 1).WriteTo("tune.mod");
    ModuleBuilder::WriteFile("tune.MDF", {'\n'});
    const auto module = korvel_test::FileBytes("tune.mod");
    for (const char* arguments : {"-s tune tune.mod", "-d tune tune.MDF"}) {
        const vard::test::RunResult r = RunKorvel("", arguments);
        EXPECT_EQ(r.status, 1) << arguments << "\n" << r.out;
        EXPECT_NE(r.out.find("is both read and written by this run"), std::string::npos)
            << arguments << "\n"
            << r.out;
        EXPECT_EQ(korvel_test::FileBytes("tune.mod"), module) << arguments;
        EXPECT_EQ(korvel_test::FileBytes("tune.MDF"), std::vector<uint8_t>{'\n'}) << arguments;
        EXPECT_FALSE(fs::exists("tune.TVN")) << arguments;
    }
}

}  // namespace
