// The command line: one table of argument lists and what they yield.
#include "vard/driver/command_line.h"

#include <gtest/gtest.h>

#include "common/platform/console.h"
#include "common/platform/find_file.h"
#include "vard/base/diagnostics.h"

namespace vard {
namespace {

// Expected state after one parse: accepted means the action is kRun, and the rest is compared
// field by field with Settings; in the table the default renderFlags is 3, -noclip leaves 2 and
// -q0 leaves 1. error defaults to empty so accepted cases can leave it out.
struct Outcome {
    bool accepted;
    std::string source;
    std::uint16_t renderFlags;
    bool autoQuality;
    std::uint8_t displayMode;
    std::int32_t blockLength;
    std::string macros;  // "name=value" pairs in table order, ";"-separated
    std::string error = "";
};

// Renders each entry as key, or key=value when a value is present, each followed by ";". The table
// case with -dX, -dX=, -dY=2=3 and -dA=b expects "A=b;X;X;Y=2=3;": "-dX=" stores no value, a
// duplicate stays, the value keeps everything after the first "=", and A comes first although
// given last.
std::string DescribeMacros(const MacroTable& table) {
    std::string text;
    for (const MacroDefinition& m : table) {
        text += m.key;
        if (m.value != nullptr) text += std::string("=") + m.value;
        text += ";";
    }
    return text;
}

TEST(CommandLine, TableOfArgumentLists) {
    struct Case {
        std::vector<std::string> args;
        Outcome expected;
    };
    // Some cases read subtly: "-e 2 tone.tvn" takes "2" as the source because a bare -e takes no
    // next argument; "-l 512" is one argument whose number may start with spaces; "-l$100" is hex,
    // giving 256; "-kq1" and "-nq0" still apply their q, while "-kn" and a lone "-" change
    // nothing.
    const Case cases[] = {
        {{}, {false, "", 3, true, 1, 8192, ""}},
        {{"-q1", "-noclip"}, {false, "", 2, false, 1, 8192, ""}},
        {{"prog.tvn"}, {true, "prog.tvn", 3, true, 1, 8192, ""}},
        {{"a.tvn", "b.tvn"},
         {false, "a.tvn", 3, true, 1, 8192, "", "Error: Second file name \"b.tvn\""}},
        {{"-e", "2", "tone.tvn"},
         {false, "2", 3, true, 1, 8192, "", "Error: Second file name \"tone.tvn\""}},
        {{"-q", "p"}, {true, "p", 1, false, 1, 8192, ""}},
        {{"-Q0", "p"}, {true, "p", 1, false, 1, 8192, ""}},
        {{"-q1", "p"}, {true, "p", 3, false, 1, 8192, ""}},
        {{"-qx", "p"}, {false, "", 3, true, 1, 8192, "", "Error: Invalid number \"-qx\""}},
        {{"p", "-q2"}, {false, "p", 3, true, 1, 8192, "", "Error: Quality level invalid"}},
        {{"-Karaoke", "p"},
         {false, "", 3, true, 1, 8192, "", "Error: Invalid command line option \"-Karaoke\""}},
        {{"-karaoke", "p"}, {true, "p", 3, true, 2, 8192, ""}},
        {{"-kq1", "p"}, {true, "p", 3, false, 1, 8192, ""}},
        {{"-nq0", "p"}, {true, "p", 1, false, 1, 8192, ""}},
        {{"-noclip", "p"}, {true, "p", 2, true, 1, 8192, ""}},
        {{"-NOCLIP", "p"},  // the word is exact
         {false, "", 3, true, 1, 8192, "", "Error: Invalid command line option \"-NOCLIP\""}},
        {{"-noclip", "/abs/prog.tvn"}, {true, "/abs/prog.tvn", 2, true, 1, 8192, ""}},
        {{"-d=1", "p"}, {false, "", 3, true, 1, 8192, "", "Error: Macro name expected \"-d=1\""}},
        {{"p", "-d", "-e1"},
         {false, "p", 3, true, 1, 8192, "", "Error: Macro name expected \"-d\""}},
        {{"-dX", "-dX=", "-dY=2=3", "-dA=b", "p"}, {true, "p", 3, true, 1, 8192, "A=b;X;X;Y=2=3;"}},
        {{"-l4096", "p"}, {true, "p", 3, true, 1, 4096, ""}},
        {{"-l$100", "p"}, {true, "p", 3, true, 1, 256, ""}},
        {{"-l 512", "p"}, {true, "p", 3, true, 1, 512, ""}},
        {{"-l0", "p"}, {false, "", 3, true, 1, 8192, "", "Error: Invalid block length \"-l0\""}},
        {{"-l12x", "p"}, {false, "", 3, true, 1, 8192, "", "Error: Invalid number \"-l12x\""}},
        {{"-l", "p"}, {false, "", 3, true, 1, 8192, "", "Error: Invalid number \"-l\""}},
        {{"-l-$80000000", "p"},
         {false, "", 3, true, 1, 8192, "", "Error: Invalid block length \"-l-$80000000\""}},
        {{"-x", "p"},
         {false, "", 3, true, 1, 8192, "", "Error: Invalid command line option \"-x\""}},
        {{"p", "--foo"},
         {false, "p", 3, true, 1, 8192, "", "Error: Invalid command line option \"--foo\""}},
        {{"-", "p"}, {true, "p", 3, true, 1, 8192, ""}},
        {{"-kn", "p"}, {true, "p", 3, true, 1, 8192, ""}},
    };
    // Each case starts from fresh Settings and a fresh macro table, so no case sees another's
    // state.
    for (const Case& c : cases) {
        std::string label;
        for (const auto& a : c.args) label += a + " ";
        Settings s;
        MacroTable macros(kMacroTableDelta);
        const CommandLine line = ParseCommandLine(c.args, s, macros);
        EXPECT_EQ(line.action == CommandAction::kRun, c.expected.accepted) << label;
        // A rejected list must be refused outright, not answered with usage or version.
        if (!c.expected.accepted) {
            EXPECT_EQ(line.action, CommandAction::kRefuse) << label;
        }
        EXPECT_EQ(line.error, c.expected.error) << label;
        // A refusal that came before any file name expects "", so the source is only checked when
        // accepted or when the case names one, as with "p -q2".
        if (c.expected.accepted || !c.expected.source.empty()) {
            EXPECT_EQ(s.sourceFileName, c.expected.source) << label;
        }
        EXPECT_EQ(s.renderFlags, c.expected.renderFlags) << label;
        EXPECT_EQ(s.autoQuality, c.expected.autoQuality) << label;
        EXPECT_EQ(s.displayMode, c.expected.displayMode) << label;
        EXPECT_EQ(s.blockLength, c.expected.blockLength) << label;
        EXPECT_EQ(DescribeMacros(macros), c.expected.macros) << label;
    }
}

// Exact whole words such as --help and --version decide the action ahead of the letter options,
// which is why "--version -x" is not refused for -x; "-H" and "-help" are not those words.
TEST(CommandLine, WholeWordsComeBeforeTheLetters) {
    const struct {
        std::vector<std::string> args;
        CommandAction action;
    } cases[] = {
        {{"-h"}, CommandAction::kShowUsage},
        {{"p", "--help"}, CommandAction::kShowUsage},
        {{"--version", "-x"}, CommandAction::kShowVersion},
        {{"-H", "p"}, CommandAction::kRefuse},  // only the exact words
        {{"-help", "p"}, CommandAction::kRefuse},
    };
    for (const auto& c : cases) {
        Settings s;
        MacroTable macros(kMacroTableDelta);
        EXPECT_EQ(ParseCommandLine(c.args, s, macros).action, c.action) << c.args[0];
    }
}

// One list mixing paths, times, end and wav options; a run length given as -e3.5 sets endGiven and
// endSeconds but not endAfterSong.
TEST(CommandLine, PathsTimesAndRunLength) {
    Settings s;
    MacroTable macros(kMacroTableDelta);
    ASSERT_EQ(ParseCommandLine({"-i/a;/b", "-s.", "-m", "-t2.5", "-S", "-e3.5", "-w", "prog.tvn"},
                               s, macros)
                  .action,
              CommandAction::kRun);
    EXPECT_EQ(s.includePath, "/a;/b");
    EXPECT_EQ(s.samplePath, "");
    EXPECT_EQ(s.midiFileName, "");  // "-m" alone names no file
    EXPECT_EQ(s.sourceFileName, "prog.tvn");
    EXPECT_FLOAT_EQ(s.startTime, 2.5f);
    EXPECT_TRUE(s.endGiven);
    EXPECT_FALSE(s.endAfterSong);
    EXPECT_DOUBLE_EQ(s.endSeconds, 3.5);
    EXPECT_TRUE(s.writeWav);

    // A bare -e instead means end after the song; "-wt" sets writeWav but gives no start time.
    Settings t;
    ASSERT_EQ(ParseCommandLine({"-msong.mid", "-e", "-wt", "x"}, t, macros).action,
              CommandAction::kRun);
    EXPECT_EQ(t.midiFileName, "song.mid");
    EXPECT_TRUE(t.endAfterSong);
    EXPECT_TRUE(t.writeWav);
    EXPECT_FLOAT_EQ(t.startTime, 0.0f);

    // Each is refused as an unreadable number: 1e39 overflows a float, -1e300 does too, and
    // trailing letters spoil the rest.
    for (const char* bad : {"-t1e39", "-t-1e300", "-tfoo", "-eabc", "-e1x"}) {
        Settings u;
        const CommandLine line = ParseCommandLine({bad, "x"}, u, macros);
        EXPECT_EQ(line.action, CommandAction::kRefuse) << bad;
        EXPECT_EQ(line.error, std::string("Error: Invalid number \"") + bad + "\"");
    }
    Settings v;
    // A readable but negative end time gets its own message.
    EXPECT_EQ(ParseCommandLine({"-e-1", "x"}, v, macros).error, "Error: Invalid end time \"-e-1\"");
}

// Lists are joined in priority order: command line, then environment, then settings file. A -i or
// -s list, even an empty one, drops the settings file's list, while an empty environment list adds
// nothing.
TEST(CommandLine, EnvironmentListsStandBetweenOptionsAndSettingsFile) {
    const struct {
        std::vector<std::string> args;
        SearchPathEnvironment environment;
        std::string include;
        std::string samples;
    } cases[] = {
        // The settings file's lists are "ini" and "ini-s" here.
        {{"p"}, {}, "ini", "ini-s"},
        {{"p"}, {"env", "env-s"}, "env;ini", "env-s;ini-s"},
        {{"-icmd", "-scmd-s", "p"}, {"env", "env-s"}, "cmd;env", "cmd-s;env-s"},
        {{"-icmd", "p"}, {}, "cmd", "ini-s"},
        {{"-i", "p"}, {"env", ""}, "env", "ini-s"},
        {{"p"}, {"a;b", ""}, "a;b;ini", "ini-s"},
    };
    for (const auto& c : cases) {
        Settings s;
        // The lists as the settings file left them, before the command line and environment are
        // applied.
        s.includePath = "ini";
        s.samplePath = "ini-s";
        MacroTable macros(kMacroTableDelta);
        ASSERT_EQ(ParseCommandLine(c.args, s, macros, c.environment).action, CommandAction::kRun);
        EXPECT_EQ(s.includePath, c.include) << c.args[0] << " " << c.environment.include;
        EXPECT_EQ(s.samplePath, c.samples) << c.args[0] << " " << c.environment.samples;
    }
}

// Integers take an optional sign, decimal or $hex, and wrap to 32 bits, so $FFFFFFFF reads as -1
// and 99999999999 is refused as 0; any leftover text gives 0. Reals refuse hex and "inf" and read
// 1e2 as 100.
TEST(CommandLine, NumberReading) {
    struct Case {
        const char* text;
        long integer;
        double real;
    };
    const Case cases[] = {
        {"12", 12, 12.0},       {"  -7", -7, -7.0},
        {"$ff", 255, 0.0},      {"-$10", -16, 0.0},
        {"1x", 0, 0.0},         {"", 0, 0.0},
        {"2.5", 0, 2.5},        {"1e2", 0, 100.0},
        {"$", 0, 0.0},          {"99999999999", 0, 99999999999.0},
        {"inf", 0, 0.0},        {"-2147483648", -2147483648L, -2147483648.0},
        {"$FFFFFFFF", -1, 0.0}, {"-$80000000", -2147483648L, 0.0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ParseOptionInteger(c.text), c.integer) << c.text;
        EXPECT_DOUBLE_EQ(ParseOptionReal(c.text), c.real) << c.text;
    }
}

// The bare name is tried first, then each list element joined with "/", adding none after "b/"; an
// empty element yields "/x", the root.
TEST(FindFile, TriesCandidatesInOrder) {
    std::vector<std::string> tried;
    auto none = [&](const std::string& path) {
        tried.push_back(path);
        return false;
    };
    EXPECT_EQ(common::FindFile("x", "a;;b/;c", none), "");
    EXPECT_EQ(tried, (std::vector<std::string>{"x", "a/x", "/x", "b/x", "c/x"}));
    tried.clear();
    EXPECT_EQ(common::FindFile("x", "", none), "");
    EXPECT_EQ(tried, (std::vector<std::string>{"x"}));
    auto onlyB = [](const std::string& path) { return path == "b/x" || path == "c/x"; };
    // Search stops at the first accepted path, so c/x is never returned.
    EXPECT_EQ(common::FindFile("x", "a;b;c", onlyB), "b/x");
}

// A message without an argument keeps its %s; a 5000-character name is not cut, and the 24 extra
// characters are the text and quotes around it. Engine status 0 passes, negative codes fail.
TEST(Diagnostics, FormatsMessages) {
    EXPECT_EQ(FormatMessage(kUnknownIdentifier, std::string("foo")), "Unknown identifier \"foo\"");
    EXPECT_EQ(FormatMessage(kCharExpected, ')'), "\")\" expected");
    EXPECT_EQ(FormatMessage(kCouldNotOpenFile), "Could not open file \"%s\"");
    const std::string longName(5000, 'n');
    EXPECT_EQ(FormatMessage(kCouldNotCreateFile, longName).size(), longName.size() + 24);
    EXPECT_EQ(EngineFailure(-130).text(), "Program too complex");
    common::CaptureConsole console;
    EXPECT_TRUE(CheckEngineStatus(0, console));
    EXPECT_FALSE(CheckEngineStatus(-2, console));
    EXPECT_FALSE(CheckEngineStatus(-130, console));
}

// The progress counter ends in "\r", so the fatal error first ends that line on the output, while
// the error stream gets the message alone.
TEST(Diagnostics, FatalErrorEndsCounterLineOnTheErrorStream) {
    common::CaptureConsole console;
    console.Write("12\r");
    WriteFatalError(console, FatalError(kUnknownIdentifier, std::string("foo")).At(12));
    EXPECT_EQ(console.Output(), "12\r\nUnknown identifier \"foo\" at line 12\n");
    EXPECT_EQ(console.Errors(), "Unknown identifier \"foo\" at line 12\n");
}

// At() keeps the first line it is given, so later calls cannot move an error's location;
// preprocessor errors say "in line" rather than "at line".
TEST(Diagnostics, TheFirstLineGivenToAnErrorStays) {
    FatalError error(kCharExpected, ')');
    EXPECT_FALSE(error.located());
    EXPECT_EQ(error.At(3).At(9).line(), 3);
    EXPECT_EQ(error.id(), kCharExpected);
    EXPECT_EQ(error.argument(), ")");
    EXPECT_EQ(error.Report(), "\")\" expected at line 3");
    EXPECT_EQ(FatalError::Preprocessor("Unterminated #if", 7).Report(),
              "Preprocessor error: Unterminated #if in line 7");
}

}  // namespace
}  // namespace vard
