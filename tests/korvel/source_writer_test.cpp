// Tests of the generated source: number formatting, each instrument's block
// byte for byte, the choice between existing and extracted sample files, and
// the messages when files cannot be created.
#include "korvel/source_writer.h"

#include <gtest/gtest.h>

#include "tests/support/module_builder.h"

namespace {

using korvel::Conversion;
using korvel::ConverterSettings;
using korvel::ModuleData;
using korvel::SourceWriter;
using korvel_test::FileBytes;
using korvel_test::ModuleBuilder;

// Rounds to at most `decimals` places, with exact halves going away from zero, then drops trailing
// zeros and a bare dot. For example, 0.6499999 at 3 places becomes 0.650 and prints as "0.65". A
// negative value that rounds to zero prints "0" without a sign, and 1e20 prints every digit.
TEST(FormatReal, RoundsAndDropsTrailingZeros) {
    const struct {
        double x;
        int decimals;
        const char* text;
    } cases[] = {
        {8000, 4, "8000"},
        {0.25, 3, "0.25"},
        {1, 3, "1"},
        {0, 3, "0"},
        {130.8128, 4, "130.8128"},
        {65.4064, 4, "65.4064"},
        {195.99771799, 4, "195.9977"},
        {0.35, 3, "0.35"},
        {0.6499999, 3, "0.65"},
        {100, 3, "100"},
        {-0.0001, 3, "0"},
        {1234.56789, 4, "1234.5679"},
        {0.0004, 3, "0"},
        {-2.5, 3, "-2.5"},
        // Exact halves round away from zero, whichever digit comes before them.
        {0.0625, 3, "0.063"},
        {0.5625, 3, "0.563"},
        {0.4375, 3, "0.438"},
        {-0.0625, 3, "-0.063"},
        {2.5, 0, "3"},
        {1e20, 4, "100000000000000000000"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(korvel::FormatReal(c.x, c.decimals), c.text) << c.x;
    }
}

// A module SONG.MOD in the current directory with one instrument of each
// kind the cases need, converted with default settings.
class SourceWriterTest : public ::testing::Test {
  protected:
    // Sample 5 is 10 words long with its loop starting at word 10, that is, at its very end. The
    // module path is absolute while the MIDI path stays relative.
    void SetUp() override {
        builder_.Sample(2) = {"piano", 4000, 64, 0, 0};
        builder_.Sample(3) = {"looped", 1000, 64, 100, 50};
        builder_.Sample(4) = {"one word loop", 1000, 64, 100, 1};
        builder_.Sample(5) = {"loop past end", 10, 64, 10, 4};
        builder_.WriteTo("SONG.MOD");
        ASSERT_EQ(korvel::LoadModule("SONG.MOD", 0, module_), 0);
        conversion_ = std::make_unique<Conversion>();
        conversion_->ResetConversion(module_);
        settings_.modulePath = dir_.Path() + "/SONG.MOD";
        settings_.midiPath = "SONG.MID";
    }

    // Marks the instrument used with one voice on channel 1 and program 1, and returns the mapping
    // so a case can change more fields.
    korvel::InstrumentMapping& Map(int i) {
        korvel::InstrumentMapping& m = conversion_->mapping[i];
        m.used = true;
        m.voiceCount = 1;
        m.channel = 1;
        m.program = 1;
        return m;
    }
    // A new SourceWriter is made on each call, so it sees the current settings and mapping.
    // Building a block can extract the sample file as it goes.
    std::string Block(int i) {
        return SourceWriter(settings_, module_, *conversion_).InstrumentBlock(i);
    }

    korvel_test::TempDirectory dir_;
    ModuleBuilder builder_;
    ModuleData module_;
    std::unique_ptr<Conversion> conversion_;
    ConverterSettings settings_;
};

// Lines end in CRLF. No file named "piano" exists, so the block names "SONG.2", and 4000 words are
// extracted as 8000 bytes.
TEST_F(SourceWriterTest, WritesTheBlockOfAPlainInstrumentAndExtractsItsSample) {
    Map(2);
    EXPECT_EQ(Block(2),
              "midivoice([1],[1]) {\r\n"
              "\tvel = midi(NOTE_ON_VEL, midi(CHNL_PRES, midi(NOTE_OFF_VEL)));\r\n"
              "\tmod = midi(NOTE_ON_PITCH, pitch(8000, 130.8128));\r\n"
              "\tsampl = midi(NOTE_ON_RESET, sample(\"SONG.2\", mod, 1, 1))[1];\r\n"
              "\tout = sampl*vel;\r\n"
              "\tadd = add + out\r\n"
              "};\r\n");
    const std::vector<uint8_t> extracted = FileBytes("SONG.2");
    ASSERT_EQ(extracted.size(), 8000u);
    // Every 997th byte is compared with what the builder wrote for that position.
    for (std::size_t b = 0; b < extracted.size(); b += 997) {
        EXPECT_EQ(extracted[b], ModuleBuilder::SampleByte(2, b)) << b;
    }
}

TEST_F(SourceWriterTest, WritesEachVariationOfTheBlock) {
    struct Case {
        const char* what;
        int instrument;
        void (*set)(korvel::InstrumentMapping&);
        std::vector<std::string> lines;  // the lines that differ from the plain block, in order
    };
    // Transposing −12 halves 130.8128 to 65.4064, and +7 scales it by 2^(7/12), giving 195.9977.
    // Pan p gives a left factor of (1 − p)/2 and a right one of (1 + p)/2. So 0.125 gives 0.4375
    // and 0.5625, printed as 0.438 and 0.563. Sample 3's loop start of 100 words shows as 200,
    // while a one-word loop and a loop starting at the end add no loop argument.
    const Case cases[] = {
        {"three voices",
         2,
         [](korvel::InstrumentMapping& m) { m.voiceCount = 3; },
         {"#repeat 3", "midivoice([1],[1]) {", "#enddef"}},
        {"a drum with a transposed fixed note",
         2,
         [](korvel::InstrumentMapping& m) {
             // With a fixed note the NOTE_ON_PITCH wrapper goes, and 12 semitones up doubles 8000
             // to 16000.
             m.channel = 9;
             m.program = 127;
             m.fixedNote = 36;
             m.transpose = 12;
         },
         {"midivoice([9],[127],[36]) {", "\tmod = pitch(16000);"}},
        {"an octave down",
         2,
         [](korvel::InstrumentMapping& m) { m.transpose = -12; },
         {"\tmod = midi(NOTE_ON_PITCH, pitch(8000, 65.4064));"}},
        {"a fifth up",
         2,
         [](korvel::InstrumentMapping& m) { m.transpose = 7; },
         {"\tmod = midi(NOTE_ON_PITCH, pitch(8000, 195.9977));"}},
        {"panned right of centre",
         2,
         [](korvel::InstrumentMapping& m) { m.pan = 0.5; },
         {"\tladd = ladd + out*0.25;", "\tradd = radd + out*0.75"}},
        {"panned an eighth right",
         2,
         [](korvel::InstrumentMapping& m) { m.pan = 0.125; },
         {"\tladd = ladd + out*0.438;", "\tradd = radd + out*0.563"}},
        {"panned hard left",
         2,
         [](korvel::InstrumentMapping& m) { m.pan = -1; },
         {"\tladd = ladd + out*1;", "\tradd = radd + out*0"}},
        {"persistent",
         2,
         [](korvel::InstrumentMapping& m) { m.persist = true; },
         {"\tvel = midi(NOTE_ON_VEL, midi(CHNL_PRES));"}},
        {"a loop",
         3,
         [](korvel::InstrumentMapping&) {},
         {"\tsampl = midi(NOTE_ON_RESET, sample(\"SONG.3\", mod, 1, 1, 200))[1];"}},
        {"a loop of one word",
         4,
         [](korvel::InstrumentMapping&) {},
         {"\tsampl = midi(NOTE_ON_RESET, sample(\"SONG.4\", mod, 1, 1))[1];"}},
        {"a loop starting past the end",
         5,
         [](korvel::InstrumentMapping&) {},
         {"\tsampl = midi(NOTE_ON_RESET, sample(\"SONG.5\", mod, 1, 1))[1];"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case starts again from a reset mapping, so no change from an earlier case carries
        // over.
        conversion_->ResetConversion(module_);
        c.set(Map(c.instrument));
        const std::string block = Block(c.instrument);
        std::size_t from = 0;
        for (const std::string& line : c.lines) {
            // The CRLF appended to the search text makes each listed line match up to its end.
            const std::size_t at = block.find(line + "\r\n", from);
            ASSERT_NE(at, std::string::npos) << line << "\nin\n" << block;
            // The match must also start at a line start, so a line cannot match as the tail of a
            // longer one.
            EXPECT_TRUE(at == 0 || block[at - 1] == '\n') << line;
            // The search moves past each match, so the listed lines must appear in this order.
            from = at + line.size();
        }
    }
}

TEST_F(SourceWriterTest, UsesExistingSampleFilesAndNeverOverwritesThem) {
    Map(2);
    Map(3);
    ModuleBuilder::WriteFile("piano", {1, 2, 3});
    ModuleBuilder::WriteFile("SONG.3", {4, 5});
    SourceWriter writer(settings_, module_, *conversion_);
    // A file in the current directory named after the module's sample name is taken as it is.
    EXPECT_EQ(writer.PlaceSampleFile(2), "piano");
    // An existing SONG.3 is used and left unchanged, and nothing is extracted for instrument 2
    // either.
    EXPECT_EQ(writer.PlaceSampleFile(3), "SONG.3");
    EXPECT_EQ(FileBytes("SONG.3"), (std::vector<uint8_t>{4, 5}));
    EXPECT_FALSE(std::filesystem::exists("SONG.2"));

    // With a sample directory, names are looked for and extracted there.
    std::filesystem::create_directory("samples");
    settings_.sampleDirectory = dir_.Path() + "/samples/";
    ModuleBuilder::WriteFile("samples/looped", {9});
    SourceWriter inDirectory(settings_, module_, *conversion_);
    // With a sample directory set, names are looked up there and returned joined to
    // settings_.sampleDirectory.
    EXPECT_EQ(inDirectory.PlaceSampleFile(3), dir_.Path() + "/samples/looped");
    EXPECT_EQ(inDirectory.PlaceSampleFile(2), dir_.Path() + "/samples/SONG.2");
    EXPECT_EQ(FileBytes("samples/SONG.2").size(), 8000u);
    // A second run finds what the first extracted.
    ModuleBuilder::WriteFile("samples/SONG.2", {7});
    EXPECT_EQ(inDirectory.PlaceSampleFile(2), dir_.Path() + "/samples/SONG.2");
    EXPECT_EQ(FileBytes("samples/SONG.2"), (std::vector<uint8_t>{7}));
}

TEST_F(SourceWriterTest, ExtractsOnlyWhatAShortModuleHolds) {
    std::vector<uint8_t> bytes = builder_.Bytes();
    // Instrument 5 is the last sample; cut its data after 6 of its 20 bytes.
    bytes.resize(module_.sampleOffset[4] + 6);
    ModuleBuilder::WriteFile("SONG.MOD", bytes);
    Map(5);
    Block(5);
    const std::vector<uint8_t> extracted = FileBytes("SONG.5");
    ASSERT_EQ(extracted.size(), 6u);
    EXPECT_EQ(extracted[5], ModuleBuilder::SampleByte(5, 5));
}

// Instrument 2 is used with data and gets a block. Instrument 3 is marked unused, and instrument 6
// is used but has an empty sample; neither appears, and SONG.3 is never extracted.
TEST_F(SourceWriterTest, WritesTheFileForUsedInstrumentsWithData) {
    Map(2);
    Map(3).used = false;
    conversion_->mapping[6].used = true;  // used, but its sample is empty
    SourceWriter writer(settings_, module_, *conversion_);
    ASSERT_TRUE(writer.WriteSourceFile());
    EXPECT_EQ(writer.SourceFileName(), "SONG.TVN");
    const std::vector<uint8_t> bytes = FileBytes("SONG.TVN");
    const std::string text(bytes.begin(), bytes.end());
    // The second Block(2) matches because its sample is now named SONG.2 and that file exists.
    EXPECT_EQ(text, "midifile(\"SONG.MID\");\r\n" + Block(2));
    EXPECT_FALSE(std::filesystem::exists("SONG.3"));
}

TEST_F(SourceWriterTest, SaysWhenAFileCannotBeCreated) {
    Map(2);
    // The sample directory does not exist, so extraction cannot create its file.
    settings_.sampleDirectory = dir_.Path() + "/no such dir/";
    SourceWriter writer(settings_, module_, *conversion_);
    const std::string block = writer.InstrumentBlock(2);
    // The block still names the intended path, and the failure is kept in Problems().
    EXPECT_NE(block.find("sample(\"" + settings_.sampleDirectory + "SONG.2\""), std::string::npos);
    EXPECT_EQ(writer.Problems(), std::vector<std::string>{"Could not create sample file \"" +
                                                          settings_.sampleDirectory + "SONG.2\"."});

    // A directory already at the source file's name makes WriteSourceFile fail.
    std::filesystem::create_directory("SONG.TVN");
    EXPECT_FALSE(SourceWriter(settings_, module_, *conversion_).WriteSourceFile());
}

}  // namespace

namespace {

// A module's sample names are taken as existing files only when they name a
// file in the sample folder itself.
TEST_F(SourceWriterTest, OnlyPlainSampleNamesNameExistingFiles) {
    std::filesystem::create_directories("inner/deeper");
    ModuleBuilder::WriteFile("inner/deeper/x", {1});
    ModuleBuilder::WriteFile("inner/up", {1});
    ModuleBuilder::WriteFile("kept", {1});
    const struct {
        const char* name;
        bool used;
    } cases[] = {
        {"kept", true},       {"../up", false}, {"/etc/passwd", false}, {"deeper/x", false},
        {"deeper\\x", false}, {".", false},     {"..", false},
    };
    // "kept" exists both here and in "inner/"; the expected result shows the lookup uses the
    // sample directory. Names with a slash, a backslash, "." or ".." fall back to the extracted
    // "inner/SONG.2", even where a file exists at the resulting path.
    settings_.sampleDirectory = "inner/";
    ModuleBuilder::WriteFile("inner/kept", {1});
    for (const auto& c : cases) {
        // Each case rewrites and reloads the module so that sample 2 carries the name under test.
        builder_.Sample(2) = {c.name, 4, 64, 0, 0};
        builder_.WriteTo("SONG.MOD");
        ASSERT_EQ(korvel::LoadModule("SONG.MOD", 0, module_), 0);
        Map(2);
        SourceWriter writer(settings_, module_, *conversion_);
        const std::string expected = c.used ? std::string("inner/") + c.name : "inner/SONG.2";
        EXPECT_EQ(writer.PlaceSampleFile(2), expected) << c.name;
    }
}

TEST_F(SourceWriterTest, AFailedWriteOfTheSourceNamesIt) {
    if (!std::filesystem::exists("/dev/full")) GTEST_SKIP() << "no /dev/full here";
    Map(2);
    // The source file name points at /dev/full, so opening succeeds while writing fails.
    std::filesystem::create_symlink("/dev/full", "SONG.TVN");
    SourceWriter writer(settings_, module_, *conversion_);
    EXPECT_FALSE(writer.WriteSourceFile());
    // failedWrite() reports the name the writer used, not the symlink's target.
    EXPECT_EQ(writer.failedWrite(), "SONG.TVN");
}

}  // namespace
