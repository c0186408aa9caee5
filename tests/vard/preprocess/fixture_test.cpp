// Runs every source of the preprocessor fixture folder and compares the flat
// file and the console with the files beside it: NAME.tvn is the source,
// NAME.i the expected flat text (each "\n" stands for the CR LF written),
// NAME.out the expected console text, NAME.args options ("-dX=1", "-iDIR"),
// NAME.map where each flat-file line came from, one "<file>:<line>: <text>"
// a line.
// A missing .i or .out expects nothing written.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "common/platform/console.h"
#include "tests/support/fixtures.h"
#include "vard/base/diagnostics.h"
#include "vard/preprocess/line_map.h"
#include "vard/preprocess/preprocessor.h"

namespace vard {
namespace {

namespace fs = std::filesystem;

std::string WithCrLf(const std::string& text) {
    std::string result;
    for (char c : text) {
        if (c == '\n') result += '\r';
        result += c;
    }
    return result;
}

// Options of a fixture, one a line: -dNAME[=VALUE] enters a macro as the
// command line would, -iLIST sets the include path.
void ApplyOptions(const std::string& text, Settings& settings, MacroTable& macros) {
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line)) {
        if (line.rfind("-d", 0) == 0) {
            const std::string definition = line.substr(2);
            const std::size_t equals = definition.find('=');
            if (equals == std::string::npos) {
                DefineMacro(macros, definition, nullptr);
            } else {
                DefineMacro(macros, definition.substr(0, equals),
                            definition.substr(equals + 1).c_str());
            }
        } else if (line.rfind("-i", 0) == 0) {
            settings.includePath = line.substr(2);
        }
    }
}

// Include names are taken relative to the current directory, so each case
// runs inside the fixture folder.
class InFixtureDir {
  public:
    InFixtureDir() : previous_(fs::current_path()) {
        fs::current_path(test::FixtureDir("preprocess"));
    }
    ~InFixtureDir() { fs::current_path(previous_); }

  private:
    fs::path previous_;
};

class PreprocessFixture : public testing::TestWithParam<std::string> {};

TEST_P(PreprocessFixture, WritesExpectedFlatFileAndConsole) {
    const fs::path base = test::FixtureDir("preprocess") / GetParam();
    const std::string expectedFlat = WithCrLf(test::FileText(base.string() + ".i"));
    const std::string expectedConsole = test::FileText(base.string() + ".out");
    const bool expectSuccess = expectedConsole.find("Preprocessor error: ") == std::string::npos;

    Settings settings;
    settings.sourceFileName = GetParam() + ".tvn";
    MacroTable macros(kMacroTableDelta);
    ApplyOptions(test::FileText(base.string() + ".args"), settings, macros);

    InFixtureDir inDir;
    std::FILE* source = std::fopen((base.string() + ".tvn").c_str(), "rb");
    ASSERT_NE(source, nullptr);
    std::FILE* flat = std::tmpfile();
    ASSERT_NE(flat, nullptr);

    // The console shows what vard shows: the echoed names and the error line.
    common::CaptureConsole console;
    LineMap map;
    bool result = true;
    try {
        Preprocess(source, flat, settings, macros, console, &map);
    } catch (const FatalError& error) {
        WriteFatalError(console, error);
        result = false;
    }

    std::fflush(flat);
    std::rewind(flat);
    std::string written;
    char buffer[4096];
    std::size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, flat)) > 0) written.append(buffer, n);
    std::fclose(flat);
    std::fclose(source);

    EXPECT_EQ(result, expectSuccess);
    EXPECT_EQ(written, expectedFlat);
    EXPECT_EQ(console.Output(), expectedConsole);
    if (fs::exists(base.string() + ".map")) {
        std::string origins;
        for (std::size_t line = 1; line <= map.FlatLineCount(); ++line)
            origins += map.Describe(static_cast<long>(line)) + "\n";
        EXPECT_EQ(origins, test::FileText(base.string() + ".map"));
    }
}

INSTANTIATE_TEST_SUITE_P(Fixtures, PreprocessFixture,
                         testing::ValuesIn(test::FixtureNames("preprocess")),
                         [](const testing::TestParamInfo<std::string>& info) {
                             std::string name = info.param;
                             for (char& c : name) {
                                 if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
                             }
                             return name;
                         });

}  // namespace
}  // namespace vard
