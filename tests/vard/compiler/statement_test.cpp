// Statements and blocks: separators, midivoice filtering against the song's
// usage sets, component registration, bit-set lists and the effects of the
// output built-ins.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <typeinfo>

#include "common/platform/console.h"
#include "tests/support/compile_harness.h"
#include "vard/engine/reference_nodes.h"

namespace vard {
namespace {

using test::Compile;
using test::EverythingUsed;

// Statements may run together or be separated by any number of ";". Reading stops at the outer
// "}", so the unbalanced "(" after it is never parsed. Constants are scaled by 32768, so 3 becomes
// 98304.
TEST(StatementTest, StatementsNeedNoSeparatorAndTextAfterTheProgramIsIgnored) {
    auto compiled = Compile("{ a = 1 b = 2;;; c = 3; } this is never ( read");
    EXPECT_EQ(compiled->Symbol("c")->value(), 3 * 32768);
}

TEST(StatementTest, CounterShowsTheLineOfEveryStatementAndOverwritesItself) {
    auto compiled = Compile("{\n a = 1\n\n b = 2; c = 3\n}");
    EXPECT_EQ(compiled->console.Output(), "    1\b\b\b\b\b    4\b\b\b\b\b    4\b\b\b\b\b");
}

TEST(StatementTest, ReadsBitSets) {
    struct Case {
        const char* list;
        std::vector<unsigned> elements;
    };
    const Case cases[] = {
        {"[3:1]", {3}},
        {"[1:3]", {1, 2, 3}},
        {"[1:3:5]", {1, 2, 3, 4, 5}},
        {"[]", {}},
        {"[0, 3:5, 9]", {0, 3, 4, 5, 9}},
        {"[2*2, 127]", {4, 127}},
        {"[ 126 : 127 ]", {126, 127}},
    };
    // Each case starts from a set filled with 0xAA, so the exact match below proves ParseBitSet
    // clears every bit it does not set. "[3:1]" yields only its start, "[1:3:5]" chains ranges,
    // and elements may be constant expressions such as "2*2".
    for (const Case& c : cases) {
        auto compiled = test::Prepare(c.list);
        NoteSet set;
        set.fill(0xAA);
        // 127 is the highest element allowed.
        compiled->compiler->ParseBitSet(set.data(), set.size(), 127);
        std::vector<unsigned> found;
        for (unsigned k = 0; k < 128; ++k)
            if (SetContains(set, k)) found.push_back(k);
        EXPECT_EQ(found, c.elements) << c.list;
    }
}

// The usage sets are bit arrays: key 60 is bit 4 of byte 7. A block compiles only if each of its
// lists shares an element with the song. [4,6] misses program 5, an empty channel list matches
// nothing, and the optional third list filters keys.
TEST(StatementTest, MidivoiceCompilesOnlyWhatTheSongUses) {
    MidiUsage usage;  // channel 2, program 5, key 60
    usage.channels[0] = 1 << 2;
    usage.programs[0] = 1 << 5;
    usage.keys[60 / 8] = 1 << (60 % 8);
    struct Case {
        const char* header;
        bool compiled;
    };
    const Case cases[] = {
        {"midivoice([0:15], [0:127])", true}, {"midivoice([2], [5])", true},
        {"midivoice([3], [5])", false},       {"midivoice([2], [4,6])", false},
        {"midivoice([2], [5], [60])", true},  {"midivoice([2], [5], [61:127])", false},
        {"midivoice([], [5])", false},
    };
    for (const Case& c : cases) {
        auto compiled = Compile(std::string("{ ") + c.header + " { v = midi(7) } }", usage);
        EXPECT_EQ(compiled->HasSymbol("v"), c.compiled) << c.header;
        EXPECT_EQ(compiled->voices.size(), c.compiled ? 1u : 0u) << c.header;
    }
}

TEST(StatementTest, WithoutASongEveryBodyIsSkippedUnchecked) {
    // The skipped body holds an unbalanced ")" and a quoted "}". The skipper does not end the body
    // at the quoted brace, and y after the body still compiles.
    auto compiled =
        Compile("{ midivoice([0:15], [0:127]) { v = midi(7) ) nonsense \"}\" ( } y = 2 }");
    EXPECT_FALSE(compiled->HasSymbol("v"));
    EXPECT_EQ(compiled->Symbol("y")->value(), 2 * 32768);
    EXPECT_TRUE(compiled->voices.empty());
}

TEST(StatementTest, VoiceBlockCollectsItsComponents) {
    auto compiled = Compile(
        "{ midivoice([1, 3], [0], [60:62]) {"
        "  a = midi(176) b = midictrl(7) c = midi(1, midi(2, midi(3))) d = midi(208, 0.5)"
        "} }",
        EverythingUsed());
    ASSERT_EQ(compiled->voices.size(), 1u);
    const MidiVoiceBlock& block = compiled->voices[0];
    // Channels 1 and 3 set bits 1 and 3, which gives 10; program 0 is bit 0, which gives 1.
    EXPECT_EQ(block.channels[0], (1 << 1) | (1 << 3));
    EXPECT_EQ(block.programs[0], 1);
    ASSERT_NE(block.notes, nullptr);
    EXPECT_TRUE(SetContains(*block.notes, 61));
    EXPECT_FALSE(SetContains(*block.notes, 63));

    ASSERT_EQ(block.components.size(), 6u);
    // midictrl(7) registers as 0x07B0, the controller number above status 0xB0. The nested calls
    // register innermost first, 3 then 2 then 1, and the entries for statuses 3 and 1 both point
    // at c's node.
    const std::uint16_t statuses[] = {176, 0x07B0, 3, 2, 1, 208};
    for (std::size_t i = 0; i < 6; ++i) EXPECT_EQ(block.components[i].status, statuses[i]) << i;
    SignalNode* c = compiled->Symbol("c");
    EXPECT_EQ(typeid(*c), typeid(MidiNode));
    EXPECT_EQ(block.components[2].node, c);
    EXPECT_EQ(block.components[4].node, c);
    EXPECT_EQ(compiled->Symbol("d")->value(), 16384);  // the constant starts the value
    // Reads -1 once the body has closed.
    EXPECT_EQ(compiled->compiler->ComponentCount(), -1);
}

TEST(StatementTest, BodyWithoutComponentsAddsNoVoiceButKeepsItsStatements) {
    // A body that registers no MIDI component adds no voice, yet its symbols stay visible
    // afterwards, so w reads 4 * 32768.
    auto compiled = Compile("{ midivoice([0], [0]) { v = 4 } w = v }", EverythingUsed());
    EXPECT_TRUE(compiled->voices.empty());
    EXPECT_EQ(compiled->Symbol("w")->value(), 4 * 32768);
}

TEST(StatementTest, MidiOutsideABodyRegistersNothing) {
    auto compiled = Compile("{ a = midi(144, 1) b = midictrl(144) }", EverythingUsed());
    EXPECT_TRUE(compiled->voices.empty());
    EXPECT_TRUE(test::IsA<MidiNode>(compiled->Symbol("a")));
}

// Builds one body of n bare midi(1) calls for channel 0 and program 0.
std::string ManyMidiCalls(int n) {
    std::string text = "{ midivoice([0], [0]) { ";
    for (int i = 0; i < n; ++i) text += "midi(1) ";
    return text + "} }";
}

TEST(StatementTest, ABodyHoldsAtMost255Components) {
    auto compiled = Compile(ManyMidiCalls(255), EverythingUsed());
    ASSERT_EQ(compiled->voices.size(), 1u);
    EXPECT_EQ(compiled->voices[0].components.size(), 255u);
    // 255 components fit in a body, and the 256th is rejected.
    test::ExpectMessage(ManyMidiCalls(256), "Too many midi components at line 1", EverythingUsed());
}

TEST(StatementTest, MidifileKeepsTheFirstName) {
    // The second midifile is ignored. A name set in the settings before CompileProgram wins over
    // the program's name.
    auto compiled = Compile("{ midifile(\"song.mid\") midifile(\"other.mid\") }");
    EXPECT_EQ(compiled->settings.midiFileName, "song.mid");
    auto given = test::Prepare("{ midifile(\"song.mid\") }");
    given->settings.midiFileName = "option.mid";
    given->compiler->CompileProgram();
    EXPECT_EQ(given->settings.midiFileName, "option.mid");
}

TEST(StatementTest, OutfileCreatesItsFileAndSetsTheRate) {
    // Removing the file first means its existence after Compile proves that compiling, not
    // running, created it.
    std::remove("statement_out.raw");
    auto compiled = Compile(
        "{ s = midi(1) outfile(\"statement_out.raw\", 11025, 2, 2, s, -s) "
        "outfile(\"statement_out8.raw\", 44100.5, 1, 1, 0) }");
    // The rate comes from the last outfile and keeps its fraction, and automatic quality is turned
    // off.
    EXPECT_DOUBLE_EQ(compiled->settings.sampleRate, 44100.5);
    EXPECT_FALSE(compiled->settings.autoQuality);
    std::FILE* f = std::fopen("statement_out.raw", "rb");
    EXPECT_NE(f, nullptr);
    if (f != nullptr) std::fclose(f);
}

}  // namespace
}  // namespace vard
