// Tests that run the korvel program in a fresh directory: usage and option
// errors, default and given file names, the messages of each step and the
// files each run leaves behind.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <filesystem>

#include "tests/support/module_builder.h"
#include "tests/support/program_run.h"

namespace {

using korvel_test::FileBytes;
using korvel_test::ModuleBuilder;
namespace fs = std::filesystem;

const std::string kBanner = "korvel - tracker module to Standard MIDI File converter\n";
const std::string kUsage =
    "\n"
    "Usage:  KORVEL [options] srcfile[.MOD] <destfile[.MID]> [options]\n"
    "\n"
    "-i            show module information only\n"
    "-d            use module .MDF file\n"
    "-f<n>         force n instruments in .MOD file\n"
    "-s            create Tarvian language file\n"
    "-n<dirname>   set directory for sample files to <dirname>\n"
    "-o            one voice for each instrument\n";

// Runs korvel in the current directory; returns what it wrote on both
// streams. The exit status must be `status`.
std::string RunKorvel(const std::string& arguments, int status = 0) {
    // The status is checked with EXPECT rather than ASSERT, so a wrong status is reported together
    // with the arguments, and the caller's output comparison still runs.
    const vard::test::RunResult r = vard::test::RunProgram(vard::test::Program::kKorvel, arguments);
    EXPECT_EQ(r.status, status) << "korvel " << arguments;
    return r.out;
}

// directory_iterator gives no fixed order, so the names are sorted before the exact comparisons.
// Any stray output file then makes a test fail.
std::vector<std::string> FilesHere() {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(".")) names.push_back(entry.path().filename());
    std::sort(names.begin(), names.end());
    return names;
}

// Two instruments sit on channels 0 and 1 of pattern 0, and the order list plays that pattern
// twice. The second sample field counts words: 8 and 4 appear as 16 and 8 bytes, both in the info
// table and in the raw sample files.
ModuleBuilder Song() {
    ModuleBuilder b;
    b.title = "cli song";
    b.Sample(1) = {"lead", 8, 64, 0, 0};
    b.Sample(2) = {"bass", 4, 48, 0, 0};
    b.order = {0, 0};
    b.SetCell(0, 0, 0, 1, 428);
    b.SetCell(0, 8, 1, 2, 856);
    return b;
}

class KorvelCommand : public ::testing::Test {
  protected:
    // Tests write relative names yet expect dir_.Path() in korvel's messages, so each test runs
    // with this fresh directory as its current directory.
    korvel_test::TempDirectory dir_;
    // Builds the absolute form that korvel prints for files it reached through a path or a given
    // name.
    std::string Here(const std::string& name) const { return dir_.Path() + "/" + name; }
};

TEST_F(KorvelCommand, RejectsBadCommandLinesWithUsage) {
    Song().WriteTo("song.MOD");
    // Every case exits with status 2 and prints the banner, an error line if any, and the usage.
    // "-i" alone still lacks a source name. "-sdz" is refused as a whole word. "-F32" shows that
    // option letters ignore case, and that 32, 0, a missing number and an overflowing number all
    // fall outside the instrument range.
    const struct {
        const char* arguments;
        std::string output;
    } cases[] = {
        {"", kBanner + kUsage},
        {"-i", kBanner + kUsage},
        {"-x song", kBanner + "Error: Invalid command line option \"-x\"\n" + kUsage},
        {"-sdz song", kBanner + "Error: Invalid command line option \"-sdz\"\n" + kUsage},
        {"song -f0", kBanner + "Error: Invalid instrument range \"-f0\"\n" + kUsage},
        {"-fabc song", kBanner + "Error: Invalid instrument range \"-fabc\"\n" + kUsage},
        {"-f song", kBanner + "Error: Invalid instrument range \"-f\"\n" + kUsage},
        {"-F32 song", kBanner + "Error: Invalid instrument range \"-F32\"\n" + kUsage},
        {"-f99999999999 song",
         kBanner + "Error: Invalid instrument range \"-f99999999999\"\n" + kUsage},
        {"song out third", kBanner + "Error: Third file name \"third\"\n" + kUsage},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(RunKorvel(c.arguments, 2), c.output) << c.arguments;
    }
    // No rejected command line may leave a file behind.
    EXPECT_EQ(FilesHere(), std::vector<std::string>{"song.MOD"});
}

TEST_F(KorvelCommand, ConvertsIntoTheCurrentDirectory) {
    fs::create_directory("mods");
    Song().WriteTo("mods/song.MOD");
    // The module's path is printed in absolute form, but the default MIDI name is the module's
    // base name in the current directory, printed as given. Nothing is written next to the module.
    EXPECT_EQ(RunKorvel("mods/song"), kBanner + "Reading .MOD file \"" + Here("mods/song.MOD") +
                                          "\"\nConverting ..\nWriting .MID file \"song.MID\"\n");
    const std::vector<uint8_t> midi = FileBytes("song.MID");
    ASSERT_GE(midi.size(), 14u);
    // The Standard MIDI File header: chunk length 6, format 1, 3 tracks (track 0 plus one each for
    // lead and bass) and 48 ticks per quarter note.
    EXPECT_EQ(std::vector<uint8_t>(midi.begin(), midi.begin() + 14),
              (std::vector<uint8_t>{'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 1, 0, 3, 0, 48}));
    EXPECT_FALSE(fs::exists("mods/song.MID"));
}

TEST_F(KorvelCommand, FindsLowerCaseExtensionsAndTakesAGivenMidiName) {
    Song().WriteTo("tune.mod");
    // "./tune" finds tune.mod. The given name "out" gets no .MID added and is printed in absolute
    // form.
    EXPECT_EQ(RunKorvel("./tune out"), kBanner + "Reading .MOD file \"" + Here("tune.mod") +
                                           "\"\nConverting ..\nWriting .MID file \"" + Here("out") +
                                           "\"\n");
    EXPECT_EQ(FilesHere(), (std::vector<std::string>{"out", "tune.mod"}));
    // An upper-case extension is preferred when both exist.
    Song().WriteTo("tune.MOD");
    EXPECT_NE(RunKorvel("tune").find("\"" + Here("tune.MOD") + "\""), std::string::npos);
}

TEST_F(KorvelCommand, ReportsModulesThatCannotBeRead) {
    // 1084 + 500 = 1584 bytes, the size the message reports, which is fewer than the header's
    // total.
    std::vector<uint8_t> bytes = Song().Bytes();
    bytes.resize(1084 + 500);
    ModuleBuilder::WriteFile("short.MOD", bytes);
    // The name resolves to a directory, which korvel finds but refuses because it is not a regular
    // file.
    fs::create_directory("folder.MOD");
    const struct {
        const char* name;
        const char* why;
    } cases[] = {
        {"missing", "No such file."},
        {"short", "The file holds 1584 bytes; its header claims 2108."},
        {"folder", "Not a regular file."},
    };
    for (const auto& c : cases) {
        // -s is passed to show that a failed read stops before any output file is written; each
        // case exits with status 1.
        EXPECT_EQ(RunKorvel(std::string("-s ") + c.name, 1),
                  kBanner + "Reading .MOD file \"" + Here(std::string(c.name) + ".MOD") +
                      "\"\nCould not open file.\n" + c.why + "\n");
    }
    EXPECT_EQ(FilesHere(), (std::vector<std::string>{"folder.MOD", "short.MOD"}));
}

TEST_F(KorvelCommand, PrintsModuleInformationOnly) {
    Song().WriteTo("song.MOD");
    const std::string out = RunKorvel("-i song.MOD");
    // The Size column shows bytes (the word count doubled), and both loop columns are 0 for these
    // samples.
    EXPECT_EQ(out, kBanner + "Reading .MOD file \"" + Here("song.MOD") + "\"\n\nTitle: cli song\n" +
                       std::string(42, ' ') + "Loop  Loop\nInst  Name" + std::string(24, ' ') +
                       "  Size   Start   End\n" + std::string(60, '-') + "\n   1  lead" +
                       std::string(23, ' ') + "     16      0      0\n   2  bass" +
                       std::string(23, ' ') + "      8      0      0\n");
    // With -i only the table is printed, and no MIDI file is written.
    EXPECT_EQ(FilesHere(), std::vector<std::string>{"song.MOD"});
}

TEST_F(KorvelCommand, OptionsMayStandBeforeOrAfterTheNames) {
    Song().WriteTo("song.MOD");
    // Spells out "inst 2 pan 1" byte by byte, placed next to the module under the module's base
    // name.
    ModuleBuilder::WriteFile("song.MDF",
                             {'i', 'n', 's', 't', ' ', '2', ' ', 'p', 'a', 'n', ' ', '1'});
    const std::string expected = kBanner + "Reading .MOD file \"" + Here("song.MOD") +
                                 "\"\nReading module definition file\nConverting ..\n"
                                 "Writing .MID file \"song.MID\"\nWriting .TVN file\n";
    // -s and -d are combined into one option word here.
    EXPECT_EQ(RunKorvel("-sd song"), expected);
    const std::vector<uint8_t> first = FileBytes("song.TVN");
    const std::vector<uint8_t> firstMidi = FileBytes("song.MID");
    fs::remove("song.TVN");
    fs::remove("song.MID");
    // The options follow the names and are written in upper case. A device path given as the MIDI
    // name is accepted, and the TVN and sample files are still written here.
    EXPECT_EQ(RunKorvel("song -s /dev/null -D"),
              kBanner + "Reading .MOD file \"" + Here("song.MOD") +
                  "\"\nReading module definition file\nConverting ..\n"
                  "Writing .MID file \"/dev/null\"\nWriting .TVN file\n");
    // A third ordering must print the same messages and reproduce the first run's files byte for
    // byte.
    EXPECT_EQ(RunKorvel("song -S -d"), expected);
    EXPECT_EQ(FileBytes("song.TVN"), first);
    EXPECT_EQ(FileBytes("song.MID"), firstMidi);
    // -s also writes one raw file per sample, song.1 and song.2, in the current directory.
    EXPECT_EQ(FilesHere(), (std::vector<std::string>{"song.1", "song.2", "song.MDF", "song.MID",
                                                     "song.MOD", "song.TVN"}));
    const std::string source(first.begin(), first.end());
    // The TVN source uses tab-indented lines ended by CR LF.
    EXPECT_NE(source.find("\tradd = radd + out*1\r\n"), std::string::npos);
}

TEST_F(KorvelCommand, StopsAtDefinitionFileErrors) {
    Song().WriteTo("song.MOD");
    // -d without song.MDF stops before conversion with status 1.
    EXPECT_EQ(RunKorvel("-d song", 1),
              kBanner + "Reading .MOD file \"" + Here("song.MOD") +
                  "\"\nCould not find module definition file \"song.MDF\".\n");
    ModuleBuilder::WriteFile("song.MDF", {'\n', 'i', 'n', 's', 't', ' ', '2', ' ', 'c', 'h', 'n',
                                          'l',  ' ', '1', '6', ' ', 'p', 'r', 'o', 'g', ' ', '5'});
    EXPECT_EQ(RunKorvel("-d song", 1),
              kBanner + "Reading .MOD file \"" + Here("song.MOD") +
                  "\"\nReading module definition file\n"
                  "Definition file error: Range error at line 2\nprog 5\n");
    // Neither failure writes a MIDI, TVN or sample file.
    EXPECT_EQ(FilesHere(), (std::vector<std::string>{"song.MDF", "song.MOD"}));
}

TEST_F(KorvelCommand, WritesSamplesIntoTheGivenDirectory) {
    Song().WriteTo("song.MOD");
    fs::create_directory("raw");
    // The test only checks that no "Could not" message appears. The samples land in raw/, and the
    // TVN names them by absolute path.
    EXPECT_EQ(RunKorvel("-s -nraw -o song").find("Could not"), std::string::npos);
    EXPECT_EQ(FileBytes("raw/song.1").size(), 16u);
    EXPECT_EQ(FileBytes("raw/song.2").size(), 8u);
    const std::vector<uint8_t> bytes = FileBytes("song.TVN");
    const std::string source(bytes.begin(), bytes.end());
    EXPECT_NE(source.find("sample(\"" + Here("raw/song.1") + "\""), std::string::npos);
    // With -o the source contains no "#repeat".
    EXPECT_EQ(source.find("#repeat"), std::string::npos);
}

TEST_F(KorvelCommand, SaysWhenOutputFilesCannotBeCreated) {
    Song().WriteTo("song.MOD");
    // A directory standing where the TVN should go makes its creation fail.
    fs::create_directory("song.TVN");
    // An unreachable directory for the MIDI file stops the run before the TVN step.
    EXPECT_EQ(RunKorvel("-s song no/such/dir.MID", 1),
              kBanner + "Reading .MOD file \"" + Here("song.MOD") + "\"\nConverting ..\n" +
                  "Writing .MID file \"" + Here("no/such/dir.MID") +
                  "\"\nError writing MIDI file.\n");
    // The MIDI file is written first; the failure comes at the TVN step and still gives status 1.
    EXPECT_EQ(RunKorvel("-s song", 1),
              kBanner + "Reading .MOD file \"" + Here("song.MOD") +
                  "\"\nConverting ..\nWriting .MID file \"song.MID\"\n"
                  "Writing .TVN file\nCould not create source file \"song.TVN\".\n");
}

}  // namespace
