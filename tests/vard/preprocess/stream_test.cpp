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

Outcome RunPreprocess(std::FILE* source, std::FILE* flat, MacroTable& macros,
                      const PreprocessLimits& limits = {}) {
    Settings settings;
    common::CaptureConsole console;
    bool result = true;
    try {
        Preprocess(source, flat, settings, macros, console, nullptr, limits);
    } catch (const FatalError& error) {
        WriteFatalError(console, error);
        result = false;
    }
    return {result, console.Output()};
}

// The driver names the flat file; the preprocessor only stops.
TEST(PreprocessStreams, OutputThatCannotBeWrittenStopsWithoutAMessage) {
    std::FILE* full = std::fopen("/dev/full", "wb");
    if (full == nullptr) GTEST_SKIP() << "no /dev/full here";
    std::FILE* source = SourceOf("a;\nb;\n");
    ASSERT_NE(source, nullptr);
    MacroTable macros(kMacroTableDelta);
    const Outcome outcome = RunPreprocess(source, full, macros);
    EXPECT_NE(std::ferror(full), 0);
    std::fclose(source);
    std::fclose(full);
    EXPECT_TRUE(outcome.result);
    EXPECT_EQ(outcome.console, "");
}

// Work without a useful end stops with a message of its own: replays that
// never end, and a flat file that grows beyond any program.
TEST(PreprocessStreams, EndlessOrHugeReplacementIsStopped) {
    struct Case {
        const char* source;
        const char* message;
    };
    std::string doubling = "#define D0 x\n";
    for (int i = 1; i <= 30; ++i)
        doubling += "#define D" + std::to_string(i) + " D" + std::to_string(i - 1) + " D" +
                    std::to_string(i - 1) + "\n";
    doubling += "D30;\n";
    const Case cases[] = {
        {"#repeat 2147483647\n#repeat 2147483647\n#enddef\n#enddef\n",
         "Preprocessor error: More than 100 million lines replayed in line 4\n"},
        {doubling.c_str(), "Preprocessor error: Flat file larger than 256 MiB in line 32\n"},
    };
    for (const Case& c : cases) {
        std::FILE* source = SourceOf(c.source);
        std::FILE* sink = std::fopen("/dev/null", "wb");
        ASSERT_NE(source, nullptr);
        ASSERT_NE(sink, nullptr);
        MacroTable macros(kMacroTableDelta);
        const Outcome outcome = RunPreprocess(source, sink, macros);
        std::fclose(source);
        std::fclose(sink);
        EXPECT_FALSE(outcome.result);
        EXPECT_EQ(outcome.console, c.message);
    }
}

// A host may lower both limits, and the message names the limit it met.
// Nested repeats that write a line each time stop at the limit they meet
// first, while the outer body replays (its end is line 5).
TEST(PreprocessStreams, LoweredLimitsStopSoonerAndSaySo) {
    struct Case {
        PreprocessLimits limits;
        const char* message;
    };
    const char* const source = "#repeat 2083\n#repeat 2083\nx;\n#enddef\n#enddef\n";
    const Case cases[] = {
        {{1000, 100'000}, "Preprocessor error: Flat file larger than 1000 bytes in line 5\n"},
        {{std::uint64_t{1} << 20, 1000},
         "Preprocessor error: More than 1000 lines replayed in line 5\n"},
        {{std::uint64_t{2} << 20, 3'000'000},
         "Preprocessor error: Flat file larger than 2 MiB in line 5\n"},
        {{std::uint64_t{256} << 20, 2'000'000},
         "Preprocessor error: More than 2 million lines replayed in line 5\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        std::FILE* in = SourceOf(source);
        std::FILE* sink = std::fopen("/dev/null", "wb");
        ASSERT_NE(in, nullptr);
        ASSERT_NE(sink, nullptr);
        MacroTable macros(kMacroTableDelta);
        const Outcome outcome = RunPreprocess(in, sink, macros, c.limits);
        std::fclose(in);
        std::fclose(sink);
        EXPECT_FALSE(outcome.result);
        EXPECT_EQ(outcome.console, c.message);
    }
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
