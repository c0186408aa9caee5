// The built korvel when its output cannot be written: the message names the
// file, the exit status is 1, and a sample file that could not be extracted
// whole is removed (a later run would take it for an existing file).
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "tests/support/module_builder.h"

namespace {

namespace fs = std::filesystem;
using korvel_test::ModuleBuilder;

struct Result {
    std::string output;
    int status;
};

Result RunKorvel(const std::string& prefix, const std::string& arguments) {
    const std::string command =
        prefix + " '" VARD_BINARY_DIR "/korvel/korvel' " + arguments + " </dev/null 2>&1";
    Result r{{}, -1};
    std::FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) return r;
    char buffer[4096];
    std::size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) r.output.append(buffer, n);
    const int status = pclose(pipe);
    r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return r;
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
    const Result r = RunKorvel("ulimit -f 16;", "-s song");
    EXPECT_EQ(r.status, 1) << r.output;
    EXPECT_NE(r.output.find("Error writing file \"song.1\"\n"), std::string::npos) << r.output;
    EXPECT_FALSE(fs::exists("song.1"));
    EXPECT_FALSE(fs::exists("song.TVN"));
    // Without the limit the next run extracts it whole.
    const Result again = RunKorvel("", "-s song");
    EXPECT_EQ(again.status, 0) << again.output;
    EXPECT_EQ(fs::file_size("song.1"), 64000u);
}

TEST_F(KorvelOutput, AMidiFileOverTheLimitNamesItself) {
    Busy(8, 8).WriteTo("song.MOD");
    const Result r = RunKorvel("ulimit -f 1;", "song");
    EXPECT_EQ(r.status, 1) << r.output;
    EXPECT_NE(r.output.find("Error writing file \"song.MID\"\n"), std::string::npos) << r.output;
}

TEST_F(KorvelOutput, ModuleTextsReachTheTerminalWithoutControlCharacters) {
    ModuleBuilder b = Busy(8, 1);
    b.title = "\x1b]0;title\x07";
    b.Sample(1).name = "\x1b[2Jbig\x9b";
    b.WriteTo("song.MOD");
    const Result r = RunKorvel("", "-i song");
    EXPECT_EQ(r.status, 0) << r.output;
    EXPECT_NE(r.output.find("Title: ?]0;title?\n"), std::string::npos) << r.output;
    EXPECT_NE(r.output.find("?[2Jbig?"), std::string::npos) << r.output;
    EXPECT_EQ(r.output.find('\x1b'), std::string::npos);
}

TEST_F(KorvelOutput, AnOutputNamingTheModuleOrTheDefinitionFileIsRefused) {
    Busy(8, 1).WriteTo("tune.mod");
    ModuleBuilder::WriteFile("tune.MDF", {'\n'});
    const auto module = korvel_test::ReadFileBytes("tune.mod");
    for (const char* arguments : {"-s tune tune.mod", "-d tune tune.MDF"}) {
        const Result r = RunKorvel("", arguments);
        EXPECT_EQ(r.status, 1) << arguments << "\n" << r.output;
        EXPECT_NE(r.output.find("is both read and written by this run"), std::string::npos)
            << arguments << "\n"
            << r.output;
        EXPECT_EQ(korvel_test::ReadFileBytes("tune.mod"), module) << arguments;
        EXPECT_EQ(korvel_test::ReadFileBytes("tune.MDF"), std::vector<uint8_t>{'\n'}) << arguments;
        EXPECT_FALSE(fs::exists("tune.TVN")) << arguments;
    }
}

}  // namespace
