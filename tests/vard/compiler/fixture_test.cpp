// Runs every program of tests/fixtures/compiler through the built vard on
// each backend. A program carries its expectations in comments, which the
// preprocessor drops before compiling:
//   // args: <options>                  options instead of the default -e0.001
//   // expect: <line>                   the console shows this whole line
//   // status: <n>                      the exit status (0 when not given)
//   // expect-samples: <file> <n>...    the file starts with these 16-bit samples
// Adding a case is adding a file.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/fixtures.h"
#include "tests/support/program_run.h"
#include "vard/engine/backend/emitter.h"

namespace vard {
namespace {

namespace fs = std::filesystem;

// One "expect-samples" line: the output file, relative to the scratch folder, and the signed
// 16-bit values it must start with.
struct SampleExpectation {
    std::string file;
    std::vector<int> samples;
};

// The initial values are what a fixture gets when it has no such comment: options "-e0.001" and
// exit status 0.
struct Fixture {
    fs::path path;
    std::string args = "-e0.001";
    int status = 0;
    std::vector<std::string> lines;
    std::vector<SampleExpectation> samples;
};

// Matches each prefix only at column 0, and each substr offset is that prefix's length: 9 for "//
// args: ", 11 for "status" and "expect", 19 for "expect-samples". A later args or status line
// replaces an earlier one, while expect lines pile up. Other lines are ignored, and std::stoi
// throws on a status that is not a number.
Fixture ReadFixture(const fs::path& path) {
    Fixture f;
    f.path = path;
    std::ifstream in(path);
    std::string line;
    while (std::getline(in, line)) {
        auto starts = [&](const char* prefix) { return line.rfind(prefix, 0) == 0; };
        if (starts("// args: ")) {
            f.args = line.substr(9);
        } else if (starts("// status: ")) {
            f.status = std::stoi(line.substr(11));
        } else if (starts("// expect: ")) {
            f.lines.push_back(line.substr(11));
        } else if (starts("// expect-samples: ")) {
            std::istringstream words(line.substr(19));
            SampleExpectation e;
            words >> e.file;
            // Reads numbers until extraction fails, so the list ends at the first word that is not
            // an integer.
            for (int v; words >> v;) e.samples.push_back(v);
            f.samples.push_back(e);
        }
    }
    return f;
}

class FixtureRun : public ::testing::TestWithParam<std::tuple<std::string, const char*>> {};

TEST_P(FixtureRun, MeetsItsExpectations) {
    const auto& [name, backend] = GetParam();
    if (std::string(backend) == "native" && !NativeBackendAvailable())
        GTEST_SKIP() << "no native backend in this build";
    Fixture f = ReadFixture(test::FixtureDir("compiler") / (name + ".tvn"));
    // A fixture with no expectations would pass on any output, so it fails here instead.
    ASSERT_FALSE(f.lines.empty() && f.samples.empty()) << name << " expects nothing";

    const fs::path dir = test::ScratchDir();
    // The program gets only the bare file name and runs in the scratch folder, so any file it
    // writes lands there and can be checked below.
    fs::copy_file(f.path, dir / f.path.filename());
    const test::RunResult run =
        test::RunProgram(test::Program::kVard, f.args + " " + f.path.filename().string(),
                         {.dir = dir, .environment = std::string("VARD_BACKEND=") + backend});
    const std::string& console = run.out;
    // ASSERT stops the test here, so a wrong exit status is reported once and not as a cascade of
    // missing lines.
    ASSERT_EQ(run.status, f.status) << console;

    // Wrapping both sides in newlines matches whole lines only: "done" is found in "a\ndone\n" but
    // not in "undone\n". A last console line with no trailing newline is never found.
    for (const std::string& line : f.lines)
        EXPECT_NE(("\n" + console).find("\n" + line + "\n"), std::string::npos)
            << "missing line: " << line << "\nconsole:\n"
            << console;
    for (const SampleExpectation& e : f.samples) {
        std::string bytes = test::FileText(dir / e.file);
        std::vector<int> found;
        // Decodes little-endian pairs as signed values, so bytes 0x00 0x80 give -32768. It stops
        // at the expected count, which means data after it is not checked, or when fewer than two
        // bytes remain. A file that is too short yields a shorter vector and fails.
        for (std::size_t i = 0; i + 1 < bytes.size() && found.size() < e.samples.size(); i += 2)
            found.push_back(
                static_cast<std::int16_t>(static_cast<std::uint8_t>(bytes[i]) |
                                          static_cast<std::uint8_t>(bytes[i + 1]) << 8));
        EXPECT_EQ(found, e.samples) << e.file << "\nconsole:\n" << console;
    }
}

// Runs every fixture on both backends, named like "name_interp". The names must therefore hold
// only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Compiler, FixtureRun,
                         ::testing::Combine(::testing::ValuesIn(test::FixtureNames("compiler")),
                                            ::testing::Values("interp", "native")),
                         [](const auto& info) {
                             return std::get<0>(info.param) + "_" + std::get<1>(info.param);
                         });

}  // namespace
}  // namespace vard
