// The built vard under hostile conditions for its output: full devices, a
// file-size limit and Ctrl+C. A failed write names the file and exits 1,
// never "Done."; what was written stays a WAV whose header matches it.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "tests/support/program_run.h"

namespace {

namespace fs = std::filesystem;
using vard::test::ScratchDir;

// VARD_BINARY_DIR comes from the build; this path is needed only by the fork test below, where
// execl is given the program directly.
const std::string kVard = VARD_BINARY_DIR "/vard/driver/vard";

// Runs vard in dir; prefix may set limits or variables.
vard::test::RunResult RunVard(const fs::path& dir, const std::string& args,
                              const std::string& prefix = "") {
    // The prefix goes in front of the command in the shell, so "ulimit -f 8;" or assignments such
    // as VARD_AUDIO=sim apply to vard alone.
    return vard::test::RunProgram(vard::test::Program::kVard, args,
                                  {.dir = dir, .shellPrefix = prefix});
}

// Reads four bytes little-endian; at() throws on a short file instead of reading past it, and the
// top byte is widened to uint32 before << 24 so a byte of 0x80 or above does not overflow int.
std::uint32_t Le32(const std::vector<std::uint8_t>& b, std::size_t at) {
    return b.at(at) | b.at(at + 1) << 8 | b.at(at + 2) << 16 | std::uint32_t{b.at(at + 3)} << 24;
}

// A plain WAV whose sizes describe exactly the whole frames in the file.
void ExpectMatchingWav(const fs::path& path, std::uint32_t frameBytes, const std::string& what) {
    // These checks assume the data size is at offset 40, that is, a 44-byte header with the data
    // chunk right after a 16-byte fmt chunk: for example, a 1044-byte file needs 1036 at offset 4
    // and 1000 at offset 40.
    const std::vector<std::uint8_t> b = vard::test::FileBytes(path);
    ASSERT_GE(b.size(), 44u) << what;
    EXPECT_EQ(std::string(b.begin(), b.begin() + 4), "RIFF") << what;
    EXPECT_EQ(Le32(b, 4), b.size() - 8) << what;
    EXPECT_EQ(Le32(b, 40), b.size() - 44) << what;
    EXPECT_EQ((b.size() - 44) % frameBytes, 0u) << what;
}

TEST(OutputSafety, AFailedWriteNamesTheFileAndExitsOne) {
    if (!fs::exists("/dev/full")) GTEST_SKIP() << "no /dev/full here";
    struct Case {
        const char* what;
        std::string source;
        std::string prefix;
        std::string failed;
    };
    // Two bytes per sample and two channels, which gives the 4-byte frames checked at the end of
    // the loop; withName puts a file name in place of %s.
    const std::string tone = "{\n    outfile(\"%s\", 8000, 2, 2, 0.25, -0.25)\n}\n";
    auto withName = [&](const std::string& name) {
        std::string s = tone;
        return s.replace(s.find("%s"), 2, name);
    };
    std::string longSource = "#repeat 1000\nx = 0.5;\n#enddef\n" + withName("tone.wav");
    const Case cases[] = {
        {"outfile on a full device", withName("/dev/full"), "", "/dev/full"},
        {"outfile over the size limit", withName("tone.wav"), "ulimit -f 8;", "tone.wav"},
        {"capture on a full device",
         "{\n    outfile(\"tone.wav\", 8000, 2, 1, indevice(1, 8000, 2, 1, \"/dev/full\")[1])\n}\n",
         "VARD_AUDIO=sim", "/dev/full"},
        {"simulated output on a full device", "{\n    outdevice(1, 8000, 2, 1, 0.5)\n}\n",
         "VARD_AUDIO=sim VARD_AUDIO_OUT=/dev/full", "/dev/full"},
        {"flat file over the size limit", longSource, "ulimit -f 4;", "VARD.I"},
    };
    for (const Case& c : cases) {
        const fs::path dir = ScratchDir();
        std::ofstream(dir / "prog.tvn") << c.source;
        const vard::test::RunResult r = RunVard(dir, "-e2 -w prog.tvn", c.prefix);
        EXPECT_EQ(r.status, 1) << c.what << "\n" << r.out;
        EXPECT_NE(r.out.find("Error writing file \"" + c.failed + "\"\n"), std::string::npos)
            << c.what << "\n"
            << r.out;
        EXPECT_EQ(r.out.find("Done."), std::string::npos) << c.what;
        // Cases that fail on /dev/full never create tone.wav; when a partial tone.wav exists, its
        // header must still describe exactly the frames on disk.
        if (fs::exists(dir / "tone.wav")) ExpectMatchingWav(dir / "tone.wav", 4, c.what);
    }
}

// fork and execl are used instead of RunVard so that the test holds the child's pid and can send
// it SIGINT partway through a write.
TEST(OutputSafety, BatchedOutputIsCompleteAfterCtrlC) {
    const fs::path dir = ScratchDir();
    std::ofstream(dir / "endless.tvn") << "{\n    outfile(\"endless.wav\", 44100, 2, 2, 0.5, "
                                          "-0.5)\n}\n";
    const pid_t pid = fork();
    ASSERT_NE(pid, -1);
    if (pid == 0) {
        // Sends the child's stdout to /dev/null so the endless run does not fill the test's
        // output.
        const int null = open("/dev/null", O_RDWR);
        dup2(null, STDOUT_FILENO);
        // After chdir, the relative source and output names resolve in dir; if chdir or execl
        // fails, _exit(127) ends the child without running the test process's exit handlers.
        if (chdir(dir.c_str()) == 0)
            execl(kVard.c_str(), "vard", "-w", "endless.tvn", static_cast<char*>(nullptr));
        _exit(127);
    }
    // Wait until some sound is on disk, then interrupt between batches or
    // inside one.
    for (int i = 0; i < 500 && (!fs::exists(dir / "endless.wav") ||
                                fs::file_size(dir / "endless.wav") < 200000);
         ++i) {
        // Polls every 10 ms, up to 500 times (about 5 s), until 200000 bytes are on disk; SIGINT
        // is sent either way.
        usleep(10000);
    }
    kill(pid, SIGINT);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status));
    // An interrupted run is expected to exit with status 255, not be killed by the signal.
    EXPECT_EQ(WEXITSTATUS(status), 255);
    ExpectMatchingWav(dir / "endless.wav", 4, "Ctrl+C");
    const std::vector<std::uint8_t> b = vard::test::FileBytes(dir / "endless.wav");
    ASSERT_GT(b.size(), 48u);
    // The last frame's first two bytes are the left sample, 0.5 × 32768 = 16384; a frame cut short
    // would leave different bytes there.
    EXPECT_EQ(b[b.size() - 4] | b[b.size() - 3] << 8, 16384) << "the last frame is whole";
}

}  // namespace
