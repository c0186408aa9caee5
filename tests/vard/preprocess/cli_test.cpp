// The preprocessor through the built vard program: the console lines it
// writes, the exit code after an error, command-line definitions and the
// include path, and the flat file left in the current directory.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

namespace {

namespace fs = std::filesystem;

const std::string kVard = VARD_BINARY_DIR "/vard/driver/vard";

struct Result {
    std::string output;
    int status = -1;
};

Result RunVard(const fs::path& dir, const std::string& args) {
    const std::string command =
        "cd '" + dir.string() + "' && '" + kVard + "' " + args + " </dev/null 2>&1";
    Result r;
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) return r;
    std::array<char, 4096> buffer;
    std::size_t n;
    while ((n = fread(buffer.data(), 1, buffer.size(), pipe)) > 0) {
        r.output.append(buffer.data(), n);
    }
    const int status = pclose(pipe);
    r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return r;
}

std::string ReadFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

struct Case {
    const char* name;
    std::vector<std::pair<const char*, const char*>> files;  // path, text
    const char* args;
    std::string consoleStart;  // what the run writes first, banner included
    std::string flat;          // VARD.I afterwards
};

TEST(PreprocessCommand, ConsoleAndFlatFile) {
    const Case cases[] = {
        {"error in an included file",
         {{"main.tvn", "a;\n#include part.tvh\nnever;\n"}, {"part.tvh", "in;\n\n#bogus\n"}},
         "main.tvn",
         "VARD 0.92\nPreprocessing file main.tvn\npart.tvh\n"
         "Preprocessor error: Unknown preprocessor directive \"#bogus\" in line 3\n",
         "a;\r\nin;\r\n"},
        {"definitions and include path from the command line",
         {{"main.tvn", "#ifdef LOUD\n#include lib.tvh\n#endif\nx = GAIN;\n"},
          {"lib/lib.tvh", "// a library\nfrom lib;\n"}},
         "-dLOUD -dGAIN=3 -ilib -e0.01 main.tvn",
         "VARD 0.92\nPreprocessing file main.tvn\nlib.tvh\n",
         "from lib;\r\nx = 3;\r\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path dir = fs::path(testing::TempDir()) / "vard_preprocess_cli";
        fs::remove_all(dir);
        fs::create_directories(dir / "lib");
        for (const auto& [path, text] : c.files)
            std::ofstream(dir / path, std::ios::binary) << text;

        const Result r = RunVard(dir, c.args);
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.output.substr(0, c.consoleStart.size()), c.consoleStart) << r.output;
        EXPECT_EQ(ReadFile(dir / "VARD.I"), c.flat);
    }
}

}  // namespace
