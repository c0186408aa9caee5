// The preprocessor through the built vard program: the console lines it
// writes, the exit code after an error, command-line definitions and the
// include path, and the flat file left in the current directory.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/program_run.h"

namespace {

namespace fs = std::filesystem;

vard::test::RunResult RunVard(const fs::path& dir, const std::string& args) {
    // A flat file that grows without end is cut off at 1 MB.
    return vard::test::RunProgram(vard::test::Program::kVard, args,
                                  {.dir = dir, .shellPrefix = "ulimit -f 2048 &&"});
}

struct Case {
    const char* name;
    std::vector<std::pair<const char*, const char*>> files;  // path, text
    std::vector<const char*> directories;                    // made besides lib
    const char* args;
    std::string consoleStart;         // what the run writes first, banner included
    std::optional<std::string> flat;  // VARD.I afterwards, when it is looked at
    int status = 1;                   // each case ends in an error
};

TEST(PreprocessCommand, ConsoleAndFlatFile) {
    std::string filled;
    for (int i = 0; i < 400; ++i)
        filled += "a line that fills the output buffer of the flat file;\r\n";
    const Case cases[] = {
        {"error in an included file",
         {{"main.tvn", "a;\n#include part.tvh\nnever;\n"}, {"part.tvh", "in;\n\n#bogus\n"}},
         {},
         "main.tvn",
         "VARD 0.92\nPreprocessing file main.tvn\npart.tvh\n"
         "Preprocessor error: Unknown preprocessor directive \"#bogus\" in line 3\n",
         "a;\r\nin;\r\n",
         1},
        {"definitions and include path from the command line",
         {{"main.tvn", "#ifdef LOUD\n#include lib.tvh\n#endif\nx = GAIN;\n"},
          {"lib/lib.tvh", "// a library\nfrom lib;\n"}},
         {},
         "-dLOUD -dGAIN=3 -ilib -e0.01 main.tvn",
         "VARD 0.92\nPreprocessing file main.tvn\nlib.tvh\n",
         "from lib;\r\nx = 3;\r\n"},
        // The run writes a private flat file: VARD.I names only what an
        // earlier run published, here nothing.
        {"the flat file included into itself",
         {{"main.tvn",
           "#repeat 400\na line that fills the output buffer of the flat file;\n#enddef\n"
           "#include VARD.I\n"}},
         {},
         "main.tvn",
         "VARD 0.92\nPreprocessing file main.tvn\nVARD.I\n"
         "Preprocessor error: Could not open include file \"VARD.I\" in line 4\n",
         filled,
         1},
        {"a flat file that cannot be created",
         {{"main.tvn", "a;\n"}},
         {"VARD.I"},
         "main.tvn",
         "VARD 0.92\nPreprocessing file main.tvn\nCould not create file \"VARD.I\" at line 0\n",
         std::nullopt,
         1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Other build trees may run this test at the same time.
        const fs::path dir =
            fs::path(testing::TempDir()) / ("vard_preprocess_cli_" + std::to_string(getpid()));
        fs::remove_all(dir);
        fs::create_directories(dir / "lib");
        for (const char* directory : c.directories) fs::create_directories(dir / directory);
        for (const auto& [path, text] : c.files)
            std::ofstream(dir / path, std::ios::binary) << text;

        const vard::test::RunResult r = RunVard(dir, c.args);
        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(r.out.substr(0, c.consoleStart.size()), c.consoleStart) << r.out;
        if (c.flat) {
            EXPECT_EQ(vard::test::FileText(dir / "VARD.I"), *c.flat);
        }
        fs::remove_all(dir);
    }
}

}  // namespace
