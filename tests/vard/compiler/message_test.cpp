// Every way a program can fail to compile, with the exact message line it
// must end with.
#include <gtest/gtest.h>

#include <string>

#include "tests/support/compile_harness.h"

namespace vard {
namespace {

// One program text and the exact last line its compilation must print.
struct MessageCase {
    std::string program;
    std::string message;
};

// Lets gtest print a failing parameter as the program text instead of raw bytes.
void PrintTo(const MessageCase& c, std::ostream* os) {
    *os << c.program;
}

class CompileMessageTest : public ::testing::TestWithParam<MessageCase> {};

TEST_P(CompileMessageTest, EndsWithTheMessage) {
    // EverythingUsed makes every midivoice body match the song, so bodies are compiled and the
    // MIDI cases below reach their errors; without a song, bodies are skipped unchecked.
    test::ExpectMessage(GetParam().program, GetParam().message, test::EverythingUsed());
}

// With the "x" appended the name has 64 characters, which the compiler rejects as too long.
const std::string kLong63(63, 'n');

INSTANTIATE_TEST_SUITE_P(
    Program, CompileMessageTest,
    ::testing::Values(
        // Names.
        MessageCase{"{\n a = 1\n b = foo + 1\n}", "Unknown identifier \"foo\" at line 3"},
        // The name ends only when the line end has been read.
        MessageCase{"{\n a = 1\n b = foo\n}", "Unknown identifier \"foo\" at line 4"},
        MessageCase{"{ y = Abs(1) }", "Unknown identifier \"Abs\" at line 1"},
        MessageCase{"{ y = 1e3 }", "Unknown identifier \"e3\" at line 1"},
        MessageCase{"{ abs = 1 }", "\"(\" expected at line 1"},
        MessageCase{"{ y = @x }", "Syntax error at line 1"},
        MessageCase{"{ forward 1 }", "Identifier expected at line 1"},
        MessageCase{"{\n forward x\n y = 1\n\n}\n", "Unresolved forward reference \"x\" at line 5"},
        MessageCase{"{ forward b forward a }", "Unresolved forward reference \"a\" at line 1"},
        // Forward nodes bound to other names, never resolved or only in a circle.
        MessageCase{"{ forward s y = s }", "Unresolved forward reference \"s\" at line 1"},
        MessageCase{"{ forward x x = x }", "Unresolved forward reference \"x\" at line 1"},
        MessageCase{"{ forward b forward c a = b b = c c = a }",
                    "Unresolved forward reference \"a\" at line 1"},
        MessageCase{"{ " + kLong63 + "x = 1 }", "Identifier too long at line 1"},
        // Block syntax.
        MessageCase{"{ }", "Syntax error at line 1"},
        MessageCase{"{ ; a = 1 }", "Syntax error at line 1"},
        MessageCase{"a = 1", "\"{\" expected at line 1"},
        MessageCase{"{ a = 1\n", "Unexpected end of file at line 2"},
        MessageCase{"{ a = (1 + 2 }", "\")\" expected at line 1"},
        MessageCase{"{ a = 1 +\n}", "Syntax error at line 2"},
        // Constants, division and values.
        MessageCase{"{ a = 65536 }", "Constant overflow at line 1"},
        MessageCase{"{ a = 1.2.3 }", "Error in constant at line 1"},
        MessageCase{"{ a = " + std::string(64, '1') + " }", "Error in constant at line 1"},
        MessageCase{"{ x = midi(1) a = x / 0 }", "Division by zero at line 1"},
        MessageCase{"{ x = midi(1) a = x / (2 - 2) }", "Division by zero at line 1"},
        MessageCase{"{ x = midi(1) a = 1 / x }", "Constant expected at line 1"},
        MessageCase{"{ a = 1 / midifile(\"m\") }", "Constant expected at line 1"},
        MessageCase{"{ a = 1 + midifile(\"m\") }", "Invalid reference at line 1"},
        // A statement without value looks for no operator: "*" starts the next.
        MessageCase{"{ a = midifile(\"m\") * 2 }", "Syntax error at line 1"},
        MessageCase{"{ a = abs(midifile(\"m\")) }", "Invalid reference at line 1"},
        MessageCase{"{ a = midifile(\"m\")[1] }", "Invalid reference at line 1"},
        MessageCase{"{ a = midi(1)[1] }", "Invalid indexing at line 1"},
        MessageCase{"{ x = midi(1) a = sec(x) }", "Constant expected at line 1"},
        // Nesting beyond any written program ends with a message, not a crash.
        MessageCase{"{ a = " + test::Repeat("(", 100000) + "1" + test::Repeat(")", 100000) + " }",
                    "Program too complex at line 1"},
        MessageCase{"{ a = 1" + test::Repeat(" + 1", 100000) + " }",
                    "Program too complex at line 1"},
        MessageCase{"{ a = " + test::Repeat("-", 100000) + "1 }", "Program too complex at line 1"},
        // Built-in arguments.
        MessageCase{"{ a = comp(1, 2, 3) }", "\">\" expected at line 1"},
        MessageCase{"{ a = transform(1, \"SineTbl\", 16) }", "Range error at line 1"},
        MessageCase{"{ a = transform(1, \"SineTbl\", 0 - 1) }", "Range error at line 1"},
        MessageCase{"{ a = transform(1, \"NoSuchTbl\", 8) }",
                    "Could not open file \"NoSuchTbl\" at line 1"},
        MessageCase{"{ outfile(\"o.raw\", 22050, 3, 1, 0) }", "Range error at line 1"},
        MessageCase{"{ outfile(\"o.raw\", 22050, 2, 0.5, 0) }", "Range error at line 1"},
        MessageCase{"{ outfile(\"o.raw\", 22050, 2, 2, 0) }", "\",\" expected at line 1"},
        MessageCase{"{ outfile(\"o.raw\", 22050, 2, 1, 0, 0) }", "\")\" expected at line 1"},
        MessageCase{"{ outfile(\"no/such/dir/o.raw\", 22050, 2, 1, 0) }",
                    "Could not create file \"no/such/dir/o.raw\" at line 1"},
        MessageCase{"{ outfile(\"o.raw\n", "Unexpected end of file at line 2"},
        MessageCase{"{ outfile(\"" + std::string(4096, 'f') + "\", 1, 1, 1, 0) }",
                    "String too long at line 1"},
        MessageCase{"{ indevice(1, 22050, 2, 1) }", "Invalid device number at line 1"},
        MessageCase{"{ outdevice(0, 22050, 2, 1, 0) }", "Invalid device number at line 1"},
        MessageCase{"{ outdevice(1, 22050, 2, 2, 0) }", "\",\" expected at line 1"},
        // MIDI.
        MessageCase{"{ midivoice([0], [0]) { midivoice([0], [0]) { } } }",
                    "Cannot nest midivoice statements at line 1"},
        MessageCase{"{ midivoice([1,], [0]) { } }", "Syntax error at line 1"},
        MessageCase{"{ midivoice([16], [0]) { } }", "Range error at line 1"},
        MessageCase{"{ midivoice([0; 1], [0]) { } }", "Syntax error at line 1"},
        MessageCase{"{ midivoice([0], [0]) v = 1 }", "\"{\" expected at line 1"},
        MessageCase{"{ midivoice([0], [0]) { a = midi(144, 1) } }",
                    "Note-on value must be a delta or pitch at line 1"},
        MessageCase{"{ midivoice([0], [0]) { a = midictrl(144) } }",
                    "Note-on value must be a delta or pitch at line 1"},
        MessageCase{"{ a = midi(1, midifile(\"m\")) }", "Invalid reference at line 1"},
        MessageCase{"{ a = midi(1 }", "\")\" expected at line 1"}));

// A skipped body still has to end.
TEST(CompileMessageTest, UnterminatedSkippedBodyEndsWithAMessage) {
    test::ExpectMessage("{ midivoice([0], [0]) {\n a = 1\n", "Unexpected end of file at line 3");
}

}  // namespace
}  // namespace vard
