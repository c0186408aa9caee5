// One run's files are its own: the flat file is published whole by a rename
// (a planted link or pipe is replaced, parallel runs in one folder never mix
// their flat files), an output that is also an input is refused before
// anything is written, and outfile refuses a rate of 0 or below.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "tests/support/program_run.h"

namespace vard::test {
namespace {

// A standard MIDI file of one empty track.
std::vector<std::uint8_t> EmptySong() {
    // Written as song.mid in every case, so the -msong.mid case has a real file whose bytes can be
    // compared after the run.
    return {'M', 'T', 'h', 'd', 0,   0, 0, 6, 0, 0, 0,    1,    0,
            96,  'M', 'T', 'r', 'k', 0, 0, 0, 4, 0, 0xFF, 0x2F, 0};
}

TEST(RunFiles, APlantedFlatFileLinkOrPipeIsReplacedNotFollowed) {
    for (const char* planted : {"link", "pipe"}) {
        ProgramRun run(planted);
        std::ofstream(run.dir() / "p.tvn") << "{\n outfile(\"o.raw\", 8000, 2, 1, 0.5)\n}\n";
        std::ofstream(run.dir() / "victim.txt") << "keep me";
        if (std::string(planted) == "link") {
            fs::create_symlink("victim.txt", run.dir() / "VARD.I");
        } else {
            // Opening a FIFO for writing blocks until a reader appears, so this case shows the
            // flat file is replaced and not opened in place.
            ASSERT_EQ(mkfifo((run.dir() / "VARD.I").c_str(), 0600), 0);
        }
        EXPECT_EQ(run.Vard("-e0.01 p.tvn"), 0) << planted << run.console();
        EXPECT_EQ(FileText(run.dir() / "victim.txt"), "keep me") << planted;
        // symlink_status does not follow links, so a link left at VARD.I cannot pass as a regular
        // file through its target.
        EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(run.dir() / "VARD.I"))) << planted;
        EXPECT_NE(FileText(run.dir() / "VARD.I").find("outfile(\"o.raw\""), std::string::npos);
        // Any name starting with "VARD.I." counts as a leftover private flat file, so each run
        // must rename or remove its own.
        for (const auto& entry : fs::directory_iterator(run.dir()))
            EXPECT_EQ(entry.path().filename().string().rfind("VARD.I.", 0), std::string::npos)
                << "a private flat file stayed behind: " << entry.path();
    }
}

TEST(RunFiles, ParallelRunsInOneFolderKeepTheirOwnFlatFiles) {
    ProgramRun run("parallel");
    constexpr int kRuns = 4;
    std::vector<std::string> flats;
    for (int i = 0; i < kRuns; ++i) {
        // Long enough that the runs preprocess at the same time.
        std::string source = "#repeat 3000\n#define FILLER" + std::to_string(i) + " 1\n#enddef\n";
        source += "{\n outfile(\"out" + std::to_string(i) + ".raw\", 8000, 2, 1, 0." +
                  std::to_string(i + 1) + ")\n}\n";
        std::ofstream(run.dir() / ("p" + std::to_string(i) + ".tvn")) << source;
    }
    std::vector<pid_t> children;
    for (int i = 0; i < kRuns; ++i) {
        const pid_t pid = fork();
        ASSERT_NE(pid, -1);
        if (pid == 0) {
            // The child exits with _exit so the forked copy of the test process reports only
            // vard's result and runs no test teardown.
            const RunResult result = RunProgram(
                Program::kVard, "-e0.05 p" + std::to_string(i) + ".tvn", {.dir = run.dir()});
            _exit(result.status == 0 ? 0 : 1);
        }
        children.push_back(pid);
    }
    for (pid_t pid : children) {
        int status = 0;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    for (int i = 0; i < kRuns; ++i) {
        const std::vector<std::int16_t> samples =
            Samples16(FileBytes(run.dir() / ("out" + std::to_string(i) + ".raw")));
        // 0.05 s at 8000 Hz is 400 samples of one 16-bit channel.
        ASSERT_EQ(samples.size(), 400u) << i;
        // For run 1: 0.2 × 32768 = 6553.6, which rounds to 6554; each sample may be off by 2.
        const auto expected = static_cast<std::int16_t>(std::lround((i + 1) * 0.1 * 32768));
        for (std::int16_t s : samples) ASSERT_NEAR(s, expected, 2) << i;
    }
    // The flat file left is one run's, whole.
    const std::string flat = FileText(run.dir() / "VARD.I");
    int owners = 0;
    for (int i = 0; i < kRuns; ++i)
        if (flat == "{\r\noutfile(\"out" + std::to_string(i) + ".raw\", 8000, 2, 1, 0." +
                        std::to_string(i + 1) + ")\r\n}\r\n")
            ++owners;
    EXPECT_EQ(owners, 1) << flat;
}

TEST(RunFiles, AnOutputThatIsAnInputIsRefusedBeforeAnythingIsWritten) {
    struct Case {
        const char* what;
        std::string source;
        std::string arguments;
        std::string environment;
        std::string file;
    };
    // inc.tvh gets these bytes after "// ", so including it adds only a comment.
    const std::string keep = "original bytes\n";
    const Case cases[] = {
        {"outfile names the source", "{\n outfile(\"p.tvn\", 8000, 2, 1, 0.5)\n}\n", "", "",
         "p.tvn"},
        {"outfile names an include",
         "#include inc.tvh\n{\n outfile(\"inc.tvh\", 8000, 2, 1, 0.5)\n}\n", "", "", "inc.tvh"},
        {"outfile names the flat file", "{\n outfile(\"VARD.I\", 8000, 2, 1, 0.5)\n}\n", "", "",
         "VARD.I"},
        {"outfile names a sample read before",
         "{\n s = sample(\"s.raw\", pitch(8000), 1, 1)[1]\n outfile(\"s.raw\", 8000, 2, 1, s)\n}\n",
         "", "", "s.raw"},
        {"sample reads an outfile written before",
         "{\n outfile(\"s.raw\", 8000, 2, 1, 0.5)\n outfile(\"o.raw\", 8000, 2, 1, "
         "sample(\"s.raw\", pitch(8000), 1, 1)[1])\n}\n",
         "", "", "s.raw"},
        {"outfile names an infile",
         "{\n i = infile(\"s.raw\", 8000, 1, 1)[1]\n outfile(\"s.raw\", 8000, 2, 1, i)\n}\n", "",
         "", "s.raw"},
        {"outfile names the song", "{\n outfile(\"song.mid\", 8000, 2, 1, 0.5)\n}\n", "-msong.mid",
         "", "song.mid"},
        {"a capture file names the source",
         "{\n outfile(\"o.raw\", 8000, 2, 1, indevice(1, 8000, 2, 1, \"p.tvn\")[1])\n}\n", "",
         "VARD_AUDIO=sim", "p.tvn"},
    };
    for (const Case& c : cases) {
        ProgramRun run("case");
        std::ofstream(run.dir() / "p.tvn") << c.source;
        std::ofstream(run.dir() / "inc.tvh") << "// " << keep;
        std::ofstream(run.dir() / "s.raw") << keep;
        WriteFileBytes(run.dir() / "song.mid", EmptySong());
        // The contested file is planted fresh for each case, and its bytes are taken before the
        // run so any write to it can be detected.
        const std::vector<std::uint8_t> before = FileBytes(run.dir() / c.file);
        EXPECT_EQ(run.Vard("-e0.01 " + c.arguments + " p.tvn", "interp", c.environment), 1)
            << c.what << "\n"
            << run.console();
        EXPECT_NE(
            run.console().find("File \"" + c.file + "\" is both read and written by this run"),
            std::string::npos)
            << c.what << "\n"
            << run.console();
        // VARD.I is the run's own output, so only the input files are compared byte for byte with
        // what was planted.
        if (c.file != "VARD.I") {
            EXPECT_EQ(FileBytes(run.dir() / c.file), before) << c.what;
        }
        // A missing or empty o.raw both count as nothing written.
        EXPECT_FALSE(fs::exists(run.dir() / "o.raw") && fs::file_size(run.dir() / "o.raw") > 0)
            << c.what;
    }
}

TEST(RunFiles, AnOutfileRateOfZeroOrBelowIsARangeError) {
    for (const char* rate : {"0", "-8000"}) {
        ProgramRun run(rate[0] == '-' ? "negative" : "zero");
        std::ofstream(run.dir() / "p.tvn")
            << "{\n outfile(\"o.wav\", " << rate << ", 2, 1, 0.5)\n}\n";
        EXPECT_EQ(run.Vard("-e0.01 p.tvn"), 1) << rate;
        EXPECT_NE(run.console().find("Range error at line 2"), std::string::npos)
            << rate << run.console();
        EXPECT_FALSE(fs::exists(run.dir() / "o.wav")) << rate;
    }
}

}  // namespace
}  // namespace vard::test
