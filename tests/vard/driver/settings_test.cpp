// The settings file beside the program and the name it is looked for under.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <fstream>

#include "tests/support/scratch_dir.h"
#include "vard/driver/command_line.h"

namespace vard {
namespace {

// Writes a settings file into the running test's own folder.
std::string WriteTemp(const std::string& name, const std::string& text) {
    std::string path = (test::ScratchDir() / name).string();
    // The temporary stream is closed at the end of this statement, so the text is on disk before
    // the path is handed to ReadSettings.
    std::ofstream(path, std::ios::binary) << text;
    return path;
}

TEST(Settings, FileName) {
    // Only the last path component loses everything from its first dot: "vard.bin.old" becomes
    // "vard", while the dot in the folder "x.y" stays. ".INI" is then appended, and a long path
    // comes back whole.
    EXPECT_EQ(SettingsFileName("/usr/bin/vard"), "/usr/bin/vard.INI");
    EXPECT_EQ(SettingsFileName("/opt/x.y/vard.bin.old"), "/opt/x.y/vard.INI");
    EXPECT_EQ(SettingsFileName("vard"), "vard.INI");
    const std::string deep = "/" + std::string(120, 'd') + "/vard";
    EXPECT_EQ(SettingsFileName(deep), deep + ".INI");
}

TEST(Settings, ReadsSectionsAndKeysWithoutRegardToCase) {
    struct Case {
        const char* text;
        const char* include;
        const char* samples;
        int in, out;
    };
    // The cases cover these rules. Section and key names match in any case, and CRLF endings are
    // accepted. Quotes around a value are dropped, and keys before any section are ignored. "3x"
    // keeps its leading 3 while "abc" gives 0, an empty value stays empty, and the first of two
    // equal keys wins.
    const Case cases[] = {
        {"[Paths]\nInclude=/inc;lib\nSamples = \"/snd\"\n[Devices]\nDefaultIn=2\nDefaultOut=-1\n",
         "/inc;lib", "/snd", 2, -1},
        {"[paths]\r\ninclude=a\r\n[DEVICES]\r\ndefaultout=3x\r\n", "a", ".", 0, 3},
        {"; no sections\nInclude=/nowhere\nDefaultIn=4\n", ".", ".", 0, 0},
        {"[Devices]\nDefaultIn=abc\n[Paths]\nSamples=\n", ".", "", 0, 0},
        {"[Paths]\nInclude=first\nInclude=second\n", "first", ".", 0, 0},
    };
    for (const Case& c : cases) {
        Settings s;
        // These fields are set beforehand so the checks below show that ReadSettings resets them,
        // even though no file names them.
        s.midiFileName = "old.mid";
        s.startTime = 3.0f;
        ReadSettings(WriteTemp("vard_settings.INI", c.text), s);
        EXPECT_EQ(s.includePath, c.include) << c.text;
        EXPECT_EQ(s.samplePath, c.samples) << c.text;
        EXPECT_EQ(s.defaultInDevice, c.in) << c.text;
        EXPECT_EQ(s.defaultOutDevice, c.out) << c.text;
        EXPECT_EQ(s.midiFileName, "");
        EXPECT_EQ(s.startTime, 0.0f);
    }
}

TEST(Settings, MissingFileKeepsDefaultsAndCommandLineOverrides) {
    Settings s;
    // A file that cannot be opened changes nothing, so the default include path "." remains.
    ReadSettings((test::ScratchDir() / "does-not-exist.INI").string(), s);
    EXPECT_EQ(s.includePath, ".");
    // Neither a folder nor a named pipe without a writer holds settings; the
    // pipe must not stall the start.
    ReadSettings(test::ScratchDir().string(), s);
    EXPECT_EQ(s.includePath, ".");
    const std::string pipe = (test::ScratchDir() / "vard_pipe.INI").string();
    // An old pipe from an earlier run would make mkfifo fail, and the checks after it need a new
    // one.
    std::remove(pipe.c_str());
    ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
    ReadSettings(pipe, s);
    EXPECT_EQ(s.includePath, ".");
    std::remove(pipe.c_str());
    ReadSettings(WriteTemp("vard_override.INI", "[Paths]\nInclude=/x\nSamples=/y\n"), s);
    MacroTable macros(kMacroTableDelta);
    // The file is read first and the command line parsed after it. So -i/z replaces the file's
    // Include, while Samples, which the command line does not give, keeps the file's /y.
    ASSERT_EQ(ParseCommandLine({"-i/z", "p"}, s, macros).action, CommandAction::kRun);
    EXPECT_EQ(s.includePath, "/z");
    EXPECT_EQ(s.samplePath, "/y");
}

}  // namespace
}  // namespace vard
