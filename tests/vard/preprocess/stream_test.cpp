// Stream faults the fixture folder cannot show: an output that cannot be
// written and a source that cannot be read both end in an error line instead
// of a silently shortened flat file. Also what the run leaves in the table.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "common/platform/console.h"
#include "vard/base/diagnostics.h"
#include "vard/preprocess/preprocessor.h"

namespace vard {
namespace {

// A source held in a temporary file.
std::FILE* SourceOf(const std::string& text) {
    std::FILE* f = std::tmpfile();
    if (f == nullptr) return nullptr;
    std::fwrite(text.data(), 1, text.size(), f);
    std::rewind(f);
    return f;
}

struct Outcome {
    bool result;
    std::string console;
};

Outcome RunPreprocess(std::FILE* source, std::FILE* flat, MacroTable& macros) {
    Settings settings;
    common::CaptureConsole console;
    bool result = true;
    try {
        Preprocess(source, flat, settings, macros, console);
    } catch (const FatalError& error) {
        WriteFatalError(console, error);
        result = false;
    }
    return {result, console.Output()};
}

TEST(PreprocessStreams, OutputThatCannotBeWrittenIsAnError) {
    std::FILE* full = std::fopen("/dev/full", "wb");
    if (full == nullptr) GTEST_SKIP() << "no /dev/full here";
    std::FILE* source = SourceOf("a;\nb;\n");
    ASSERT_NE(source, nullptr);
    MacroTable macros(kMacroTableDelta);
    const Outcome outcome = RunPreprocess(source, full, macros);
    std::fclose(source);
    std::fclose(full);
    EXPECT_FALSE(outcome.result);
    EXPECT_EQ(outcome.console, "Preprocessor error: Error writing output file in line 2\n");
}

TEST(PreprocessStreams, SourceThatCannotBeReadIsAnError) {
    // Opening a directory succeeds here, reading it fails.
    std::FILE* directory = std::fopen(".", "rb");
    if (directory == nullptr) GTEST_SKIP() << "directories cannot be opened here";
    std::FILE* flat = std::tmpfile();
    ASSERT_NE(flat, nullptr);
    MacroTable macros(kMacroTableDelta);
    const Outcome outcome = RunPreprocess(directory, flat, macros);
    std::fclose(directory);
    std::fclose(flat);
    EXPECT_FALSE(outcome.result);
    EXPECT_EQ(outcome.console, "Preprocessor error: Error reading source file in line 0\n");
}

TEST(PreprocessStreams, DefinitionsAndBoundArgumentsStayInTheTable) {
    std::FILE* source = SourceOf(
        "#define sq(x) x*x\n"
        "#defblock B\nb;\n#enddef\n"
        "sq(3);\n"
        "#define N 1\n#define N 2\n");
    std::FILE* flat = std::tmpfile();
    ASSERT_NE(source, nullptr);
    ASSERT_NE(flat, nullptr);
    MacroTable macros(kMacroTableDelta);
    DefineMacro(macros, "FROM_COMMAND_LINE", "1");
    const Outcome outcome = RunPreprocess(source, flat, macros);
    std::fclose(source);
    std::fclose(flat);
    ASSERT_TRUE(outcome.result);

    std::size_t index;
    ASSERT_TRUE(macros.SearchKey("x", index));
    EXPECT_STREQ(macros[index].value, "3");
    ASSERT_TRUE(macros.SearchKey("sq", index));
    ASSERT_NE(macros[index].parameters, nullptr);
    EXPECT_EQ(macros[index].parameters->items, std::vector<std::string>{"x"});
    EXPECT_STREQ(macros[index].value, "x*x");
    ASSERT_TRUE(macros.SearchKey("B", index));
    ASSERT_NE(macros[index].body, nullptr);
    EXPECT_EQ(macros[index].value, nullptr);
    EXPECT_TRUE(macros.SearchKey("FROM_COMMAND_LINE", index));
    // A redefinition replaces the record rather than adding a second one.
    ASSERT_TRUE(macros.SearchKey("N", index));
    EXPECT_STREQ(macros[index].value, "2");
    EXPECT_EQ(macros.Count(), 5u);
}

}  // namespace
}  // namespace vard
