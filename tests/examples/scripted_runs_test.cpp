// Both built programs run as a script runs them: for every kind of outcome the
// exit status, and the exact lines on standard output and standard error
// apart. Programs that compile run on each backend.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "tests/support/module_builder.h"
#include "tests/support/program_run.h"
#include "vard/engine/backend/emitter.h"

namespace vard {
namespace {

namespace fs = std::filesystem;

// One scripted invocation and all it must produce. Check rebuilds the folder for each case, so
// cases never see each other's outputs.
struct Case {
    const char* what;
    const char* command;  // run in the case's folder; $VARD and $KORVEL name the programs
    int status;
    std::string out;  // standard output, exactly (progress lines removed)
    std::string err;  // standard error, exactly
};

// Drops the self-overwriting progress lines, which end in a carriage return.
std::string WithoutProgress(const std::string& text) {
    // Cuts the text at each CR or LF in turn. A piece ending in CR is dropped along with its CR. A
    // piece ending in LF is kept with its LF. For example "a\rb\n" gives "b\n". The
    // backspace-rewritten counter contains no CR, so it stays in the output and the expected lines
    // spell it out.
    std::string result;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find_first_of("\r\n", start);
        if (end == std::string::npos) end = text.size();
        // When end equals the size, the last piece has no terminator; it counts as an ordinary
        // line and is kept.
        const bool progress = end < text.size() && text[end] == '\r';
        // On an unterminated tail, end + 1 - start runs one past the text; substr clips it to the
        // end.
        if (!progress) result += text.substr(start, end + 1 - start);
        start = end + 1;
    }
    return result;
}

// Standard error and output are compared exactly, so this text must match the program's usage text
// character for character.
const std::string kUsage =
    "\nUSAGE:  VARD [options] filename [options]\n\n"
    "-i<dirlist>     Include directories (set VARD_INCLUDE)\n"
    "-s<dirlist>     Sample directories (set VARD_SAMPLES)\n"
    "-m<midifile>    Designate midi file\n"
    "-t<time>        Start song at <time> seconds\n"
    "-noclip         Turn clipping off\n"
    "-karaoke        Set karioke mode\n"
    "-q<quality>     Set quality level (0-1)\n"
    "-l<# bytes>     Set buffer size\n"
    "-d<id>          Define <ident>\n"
    "-d<id>=<value>  Define <ident> to <value>\n"
    "-e<seconds>     End the run after <seconds> (-e alone: 2 s after the song)\n"
    "-w              Write output files as WAV\n\n";

const std::string kKorvelUsage =
    "\nUsage:  KORVEL [options] srcfile[.MOD] <destfile[.MID]> [options]\n\n"
    "-i            show module information only\n"
    "-d            use module .MDF file\n"
    "-f<n>         force n instruments in .MOD file\n"
    "-s            create Tarvian language file\n"
    "-n<dirname>   set directory for sample files to <dirname>\n"
    "-o            one voice for each instrument\n";

// Every $VARD case expects this banner first on standard output, even the failing ones.
const std::string kBanner = "VARD 0.92\n";
const std::string kKorvel = "korvel - tracker module to Standard MIDI File converter\n";

// A program that renders 0.1 s of silence at 8000 Hz into t.raw.
const char* kTone = "{\n    outfile(\"t.raw\", 8000, 2, 1, 0)\n}\n";

// Each case runs once per parameter. The parameter goes to the child as VARD_BACKEND and names the
// scratch folder, so the two instantiations never share files.
class ScriptedRun : public ::testing::TestWithParam<const char*> {
  protected:
    void SetUp() override {
        if (std::string(GetParam()) == "native" && !NativeBackendAvailable())
            GTEST_SKIP() << "no native backend in this build";
    }
    // SCOPED_TRACE labels any failure with the case's description, since all cases run inside one
    // test.
    void Check(const Case& c) {
        SCOPED_TRACE(c.what);
        std::string name = std::string("scripted_") + GetParam();
        const fs::path dir = fs::current_path() / name;
        // Clearing the folder first stops t.raw or song.MID left by an earlier case from meeting a
        // later case's expectations.
        fs::remove_all(dir);
        fs::create_directories(dir / "lib");
        std::ofstream(dir / "tone.tvn") << kTone;
        std::ofstream(dir / "bad.tvn") << "// a comment the flat file drops\n{\n    x = 1\n"
                                          "    y = nothere * 2\n}\n";
        std::ofstream(dir / "uses.tvn") << "#include part.tvh\n";
        std::ofstream(dir / "lib" / "part.tvh") << "{\n#bogus\n}\n";
        std::ofstream(dir / "notmidi.mid") << "RIFF....WAVE";
        // A one-sample module with one order entry and one note, enough for the "korvel converts"
        // case to write song.MID.
        korvel_test::ModuleBuilder song;
        song.Sample(1) = {"lead", 8, 64, 0, 0};
        song.order = {0};
        song.SetCell(0, 0, 0, 1, 428);
        song.WriteTo((dir / "song.MOD").string());
        // 3000 zero bytes headed by this mark; the expected error says korvel takes it for an XM
        // module and refuses it.
        std::vector<std::uint8_t> xm(3000, 0);
        const std::string mark = "Extended Module: x";
        std::copy(mark.begin(), mark.end(), xm.begin());
        korvel_test::ModuleBuilder::WriteFile((dir / "other.MOD").string(), xm);

        // The command is "[NAME=value ...] $VARD|$KORVEL [arguments]".
        const std::string command = c.command;
        // The placeholder decides which program runs. Text before it is extra environment; text
        // after it is the arguments. For example "VARD_INCLUDE=lib $VARD -e1 uses.tvn" on interp
        // gives environment "VARD_BACKEND=interp VARD_INCLUDE=lib " and arguments " -e1 uses.tvn".
        // For plain "$VARD", at is 0 and the arguments are empty.
        const bool korvel = command.find("$KORVEL") != std::string::npos;
        const std::string program = korvel ? "$KORVEL" : "$VARD";
        const std::size_t at = command.find(program);
        const test::RunResult run = test::RunProgram(
            korvel ? test::Program::kKorvel : test::Program::kVard,
            command.substr(at + program.size()),
            {.dir = dir,
             .environment = "VARD_BACKEND=" + std::string(GetParam()) + " " + command.substr(0, at),
             .separateStreams = true});
        EXPECT_EQ(run.status, c.status);
        // $DIR in the expected lines stands for the case's folder.
        auto expected = [&dir](std::string text) {
            for (std::size_t at; (at = text.find("$DIR")) != std::string::npos;)
                text.replace(at, 4, dir.string());
            return text;
        };
        // Only standard output is filtered for progress lines; standard error must match byte for
        // byte.
        EXPECT_EQ(WithoutProgress(run.out), expected(c.out));
        EXPECT_EQ(run.err, expected(c.err));
    }
};

TEST_P(ScriptedRun, ExitStatusAndStreams) {
    // The statement counter stays on its line, rewritten by backspaces.
    const std::string ran =
        kBanner + "Preprocessing file tone.tvn\nCompiling...\n    1\b\b\b\b\b\n";
    // tone.tvn writes only zeros, hence a peak of -inf dBFS and nothing clipped.
    const std::string done = "Executing ...\n\nt.raw: peak -inf dBFS, 0 samples clipped\nDone.\n";
    // The statuses in the table: 0 for success, help and version; 2 for a bad command line; 1 for
    // input that cannot be read, preprocessed, compiled or converted.
    const Case cases[] = {
        {"a run that did what was asked", "$VARD -e0.1 tone.tvn", 0, ran + done, ""},
        {"-e alone without a song ends", "$VARD -e tone.tvn", 0, ran + done, ""},
        {"no arguments", "$VARD", 2, kBanner, kUsage},
        {"--help", "$VARD --help", 0, kBanner + kUsage, ""},
        {"-h", "$VARD -h", 0, kBanner + kUsage, ""},
        {"--version", "$VARD --version", 0, kBanner, ""},
        {"an unknown option", "$VARD -x tone.tvn", 2, kBanner,
         "Error: Invalid command line option \"-x\"\n" + kUsage},
        {"a number that is not one", "$VARD -eabc tone.tvn", 2, kBanner,
         "Error: Invalid number \"-eabc\"\n" + kUsage},
        {"-t that is not a number", "$VARD -tfoo tone.tvn", 2, kBanner,
         "Error: Invalid number \"-tfoo\"\n" + kUsage},
        {"-l with trailing text", "$VARD -l12x tone.tvn", 2, kBanner,
         "Error: Invalid number \"-l12x\"\n" + kUsage},
        {"a second file name", "$VARD -e 2 tone.tvn", 2, kBanner,
         "Error: Second file name \"tone.tvn\"\n" + kUsage},
        {"a missing source", "$VARD -e1 missing.tvn", 1, kBanner,
         "Could not open file \"missing.tvn\" at line 0\n"},
        {"a compile error names the user's line", "$VARD -e1 bad.tvn", 1,
         kBanner + "Preprocessing file bad.tvn\nCompiling...\n    1\b\b\b\b\b    3\b\b\b\b\b\n",
         "Unknown identifier \"nothere\" at line 3\nbad.tvn:4: y = nothere * 2\n"},
        {"a preprocessor error in an include found by VARD_INCLUDE",
         "VARD_INCLUDE=lib $VARD -e1 uses.tvn", 1,
         kBanner + "Preprocessing file uses.tvn\npart.tvh\n",
         "Preprocessor error: Unknown preprocessor directive \"#bogus\" in line 2\n"
         "lib/part.tvh:2: #bogus\n"},
        {"a song that is no MIDI file", "$VARD -mnotmidi.mid -e1 tone.tvn", 1,
         kBanner + "Preprocessing file tone.tvn\nCompiling...\nReading midi file notmidi.mid\n",
         "Not a midi file \"notmidi.mid\" at line 1\n"},
        {"korvel without arguments", "$KORVEL", 2, kKorvel, kKorvelUsage},
        {"korvel --help", "$KORVEL --help", 0, kKorvel + kKorvelUsage, ""},
        {"korvel --version", "$KORVEL --version", 0, kKorvel, ""},
        {"korvel with a third file name", "$KORVEL song out third", 2, kKorvel,
         "Error: Third file name \"third\"\n" + kKorvelUsage},
        {"korvel with a module it cannot find", "$KORVEL missing", 1,
         kKorvel + "Reading .MOD file \"$DIR/missing.MOD\"\n",
         "Could not open file.\nNo such file.\n"},
        {"korvel refuses another format", "$KORVEL other.MOD", 1,
         kKorvel + "Reading .MOD file \"$DIR/other.MOD\"\n",
         "Could not open file.\nNot a 31-instrument module: it is an XM module.\n"},
        {"korvel converts", "$KORVEL song.MOD", 0,
         kKorvel + "Reading .MOD file \"$DIR/song.MOD\"\nConverting .\n"
                   "Writing .MID file \"song.MID\"\n",
         ""},
    };
    // The checks are EXPECTs, so one failing case does not stop the cases after it.
    for (const Case& c : cases) Check(c);
}

INSTANTIATE_TEST_SUITE_P(Backends, ScriptedRun, ::testing::Values("interp", "native"));

}  // namespace
}  // namespace vard
