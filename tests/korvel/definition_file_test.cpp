// Tests of module definition files: the tokenizer's blank-then-tab rule, the
// keywords and what they set, and the exact error lines with the rest of the
// offending line.
#include "korvel/definition_file.h"

#include <gtest/gtest.h>

#include "common/platform/console.h"
#include "tests/support/module_builder.h"

namespace {

using korvel::ApplyDefinitions;
using korvel::Conversion;
using korvel::DefinitionResult;
using korvel::ModuleData;

// The default builder's bytes parse to 31 instruments; instrument 31 is accepted below and 40 is a
// range error.
ModuleData ThirtyOneInstruments() {
    ModuleData m;
    korvel_test::ModuleBuilder b;
    EXPECT_EQ(korvel::ParseModule(b.Bytes(), 0, m), 0);
    return m;
}

TEST(DefinitionFile, NextTokenSplitsAtBlanksThenTabs) {
    const struct {
        std::string line;
        std::vector<std::string> tokens;
    } cases[] = {
        {"inst 5 chnl 3", {"inst", "5", "chnl", "3"}},
        {"   inst    5  ", {"inst", "5"}},
        {"inst\t5", {"inst", "5"}},
        {"inst\t\t5\t", {"inst", "5"}},
        {"\tinst 5", {"\tinst", "5"}},
        {"inst\t5 chnl\t3", {"inst\t5", "chnl", "3"}},
        {"inst 5\tnote\t36", {"inst", "5", "note", "36"}},
        {"", {}},
        {" \t ", {"\t"}},
    };
    for (const auto& c : cases) {
        std::string line = c.line;
        std::vector<std::string> tokens;
        // NextToken consumes from line and returns an empty string when no token is left. The
        // cases show that tabs are kept inside a token while a blank still lies ahead, and split
        // tokens once none does.
        for (std::string t = korvel::NextToken(line); !t.empty(); t = korvel::NextToken(line)) {
            tokens.push_back(t);
        }
        EXPECT_EQ(tokens, c.tokens) << '"' << c.line << '"';
    }
}

// rest is what remains of the line after the token that failed. Quoted tokens are cut to 10
// characters. Keywords are case-sensitive. Instrument 0 counts as missing, and "\tinst" is a
// single unknown token.
TEST(DefinitionFile, ReportsErrorsWithLineAndRest) {
    const struct {
        std::string text;
        std::string message;
        std::string rest;
    } cases[] = {
        {"chnl 3", "Need instrument number at line 1", "3"},
        {"inst 0 chnl 3", "Need instrument number at line 1", "3"},
        {"inst 2 chnl 16 prog 5", "Range error at line 1", "prog 5"},
        {"inst 2 volume 10", "Unrecognized token \"volume\" at line 1", "10"},
        {"inst 2 persistence", "Unrecognized token \"persistenc\" at line 1", ""},
        {"inst 40", "Range error at line 1", ""},
        {"inst -1", "Range error at line 1", ""},
        {"inst x1 chnl 1", "Integer expected at line 1", "chnl 1"},
        {"inst", "Integer expected at line 1", ""},
        {"inst 1 note 128", "Range error at line 1", ""},
        {"inst 1 prog 5.0", "Integer expected at line 1", ""},
        {"inst 1 transpose 128", "Range error at line 1", ""},
        {"inst 1 transpose -129 chnl 1", "Range error at line 1", "chnl 1"},
        {"inst 1 voices 256", "Range error at line 1", ""},
        {"inst 1 voices 99999999999999999999", "Range error at line 1", ""},
        {"inst 4 pan -1.5", "Invalid pan value at line 1", ""},
        {"inst 4 pan left", "Real expected at line 1", ""},
        {"inst 4 pan 1e400", "Invalid pan value at line 1", ""},
        {"inst 1\n\ninst 2 bad  // comment", "Unrecognized token \"bad\" at line 3", " "},
        {"inst 1\r\n// only a comment\r\ninst 2\r\nchnl 2", "Need instrument number at line 4",
         "2"},
        {"\tinst 5", "Need instrument number at line 1", "5"},
        {"inst 1 sametrk pan", "Real expected at line 1", ""},
        {"Inst 1", "Need instrument number at line 1", "1"},
    };
    const ModuleData module = ThirtyOneInstruments();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        Conversion conversion;
        conversion.ResetConversion(module);
        // Each case starts from a freshly reset conversion, so earlier cases leave no state
        // behind.
        const DefinitionResult r = ApplyDefinitions(c.text, module, conversion);
        EXPECT_FALSE(r.ok);
        EXPECT_EQ(r.message, "Definition file error: " + c.message);
        EXPECT_TRUE(r.hasRest);
        EXPECT_EQ(r.rest, c.rest);
    }
}

TEST(DefinitionFile, SetsTheMappingAndOpensTracksByLine) {
    const ModuleData module = ThirtyOneInstruments();
    Conversion c;
    c.ResetConversion(module);
    // Shows hex numbers written with $, a leading +, and two inst keys on one line. The track goes
    // to the instrument current when the line ends, sametrk shares the previous track, and channel
    // 255 marks a channel not yet given.
    const DefinitionResult r = ApplyDefinitions(
        "inst 1 chnl 9 note 36 // kick\n"
        "inst 2 chnl 9 note 38 sametrk\n"
        "inst 3 prog 33 transpose -12\n"
        "inst\t5\n"
        "inst 6 persist voices $A pan 1 \n"
        "inst 7 pan -0.25 inst 8 transpose +7\n"
        "inst 9 prog $7F\n",
        module, c);
    ASSERT_TRUE(r.ok) << r.message;
    const auto& m = c.mapping;
    EXPECT_EQ((std::vector<int>{m[1].channel, m[1].fixedNote, m[1].track}),
              (std::vector<int>{9, 36, 1}));
    EXPECT_EQ((std::vector<int>{m[2].channel, m[2].fixedNote, m[2].track}),
              (std::vector<int>{9, 38, 1}));
    EXPECT_EQ((std::vector<int>{m[3].program, m[3].transpose, m[3].track, m[3].channel}),
              (std::vector<int>{33, -12, 2, 255}));
    EXPECT_EQ(m[5].track, 3);
    EXPECT_TRUE(m[6].persist);
    EXPECT_EQ(m[6].voiceCount, 10);
    EXPECT_EQ(m[6].pan, 1.0);
    EXPECT_EQ(m[7].pan, -0.25);
    EXPECT_EQ(m[7].track, 0);  // the line's instrument was 8 when the line ended
    EXPECT_EQ(m[8].transpose, 7);
    EXPECT_EQ(m[8].track, 5);
    EXPECT_EQ(m[9].program, 127);
    EXPECT_EQ(c.lastTrack, 6);
    EXPECT_TRUE(c.channelsTaken[9]);
    // Channel 9 is taken by two instruments but counted once.
    EXPECT_EQ(c.channelsTaken.count(), 1u);
    EXPECT_TRUE(c.programsTaken[33]);
    EXPECT_TRUE(c.programsTaken[127]);
}

TEST(DefinitionFile, PanOfOneAndPanCarriedToTheInstrument) {
    const ModuleData module = ThirtyOneInstruments();
    Conversion c;
    c.ResetConversion(module);
    // -1 is accepted as a bound, and the exponent and leading-dot forms read as 0.5.
    ASSERT_TRUE(ApplyDefinitions("inst 4 pan -1\ninst 5 pan 0.5e0\ninst 6 pan .5", module, c).ok);
    EXPECT_EQ(c.mapping[4].pan, -1.0);
    EXPECT_EQ(c.mapping[5].pan, 0.5);
    EXPECT_EQ(c.mapping[6].pan, 0.5);
}

TEST(DefinitionFile, ProgramsGivenThereAreSkippedByAssignment) {
    korvel_test::ModuleBuilder b;
    b.Sample(1).lengthWords = b.Sample(2).lengthWords = b.Sample(3).lengthWords = 1;
    b.SetCell(0, 0, 0, 1, 428);
    b.SetCell(0, 0, 1, 2, 428);
    b.SetCell(0, 0, 2, 3, 428);
    ModuleData module;
    ASSERT_EQ(korvel::ParseModule(b.Bytes(), 0, module), 0);
    auto c = std::make_unique<Conversion>();
    c->ResetConversion(module);
    // Instrument 3 gets program 1 and channel 0 from the definition; Convert then hands the free
    // ones to instruments 1 and 2 in order.
    ASSERT_TRUE(ApplyDefinitions("inst 3 prog 1 chnl 0\n", module, *c).ok);
    c->Convert(module, true, [] {});
    EXPECT_EQ(
        (std::vector<int>{c->mapping[1].program, c->mapping[2].program, c->mapping[3].program}),
        (std::vector<int>{0, 2, 1}));
    EXPECT_EQ(
        (std::vector<int>{c->mapping[1].channel, c->mapping[2].channel, c->mapping[3].channel}),
        (std::vector<int>{1, 2, 0}));
    // The described instrument has the first track; the others follow.
    EXPECT_EQ((std::vector<int>{c->mapping[1].track, c->mapping[2].track, c->mapping[3].track}),
              (std::vector<int>{2, 3, 1}));
}

TEST(DefinitionFile, RejectsMoreTracksThanAFileMayOpen) {
    const ModuleData module = ThirtyOneInstruments();
    std::string text;
    // Instruments 2 to 31, then 1, then 2 again: each line opens a track, even the repeated one,
    // making 32.
    for (int line = 1; line <= 32; ++line) text += "inst " + std::to_string(line % 31 + 1) + "\n";
    Conversion c;
    c.ResetConversion(module);
    ASSERT_TRUE(ApplyDefinitions(text + "inst 1 sametrk\n", module, c).ok);
    EXPECT_EQ(c.lastTrack, 32);
    c.ResetConversion(module);
    const DefinitionResult r = ApplyDefinitions(text + "inst 1 chnl 2\n", module, c);
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.message, "Definition file error: Too many tracks at line 33");
}

TEST(DefinitionFile, CutsLongLinesAt255Characters) {
    const ModuleData module = ThirtyOneInstruments();
    Conversion c;
    c.ResetConversion(module);
    // The bad token starts at column 256 and is cut away with the rest of the line.
    const std::string line = "inst 1" + std::string(249, ' ') + "bad";
    EXPECT_TRUE(ApplyDefinitions(line, module, c).ok);
    const std::string shorter = "inst 1" + std::string(248, ' ') + "bad";
    const DefinitionResult r = ApplyDefinitions(shorter, module, c);
    EXPECT_EQ(r.message, "Definition file error: Unrecognized token \"b\" at line 1");
}

TEST(DefinitionFile, ReadsTheFileFromTheCurrentDirectoryFirst) {
    korvel_test::TempDirectory dir;
    const ModuleData module = ThirtyOneInstruments();
    std::filesystem::create_directory("mods");
    korvel_test::ModuleBuilder::WriteFile(
        "mods/song.MDF", {'i', 'n', 's', 't', ' ', '1', ' ', 'c', 'h', 'n', 'l', ' ', '4'});
    common::CaptureConsole console;
    Conversion c;
    c.ResetConversion(module);
    DefinitionResult r =
        korvel::ReadDefinitionFile(dir.Path() + "/mods/song.mod", module, c, console);
    EXPECT_TRUE(r.ok);
    EXPECT_EQ(c.mapping[1].channel, 4);
    korvel_test::ModuleBuilder::WriteFile(
        "song.MDF", {'i', 'n', 's', 't', ' ', '1', ' ', 'c', 'h', 'n', 'l', ' ', '6'});
    c.ResetConversion(module);
    // Once song.MDF exists in the current directory, it is read in preference to the module's.
    r = korvel::ReadDefinitionFile(dir.Path() + "/mods/song.mod", module, c, console);
    EXPECT_EQ(c.mapping[1].channel, 6);
    // When no file is found, nothing is printed to the console and there is no rest.
    r = korvel::ReadDefinitionFile(dir.Path() + "/mods/other.mod", module, c, console);
    EXPECT_FALSE(r.ok);
    EXPECT_FALSE(r.hasRest);
    EXPECT_EQ(r.message, "Could not find module definition file \"other.MDF\".");
    // One line for each file actually found; the failed lookup adds none.
    EXPECT_EQ(console.Output(), "Reading module definition file\nReading module definition file\n");
}

}  // namespace
