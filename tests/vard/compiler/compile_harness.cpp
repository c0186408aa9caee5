// The in-process compile harness. Messages are checked in a child process,
// because a message ends the process; there the console writes to standard
// error, which is what the death-test machinery compares.
#include "compile_harness.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>

#include "common/platform/console.h"

namespace vard::test {
namespace {

// There is no keyboard: no key is ever pressed and ReadKey yields -1. Ordinary and error text both
// go to standard error, which EXPECT_EXIT matches in the child.
class ErrorConsole : public Console {
  public:
    bool KeyPressed() override { return false; }
    int ReadKey() override { return -1; }

  protected:
    void DoWrite(std::string_view text) override {
        std::fwrite(text.data(), 1, text.size(), stderr);
    }
    void DoWriteError(std::string_view text) override { DoWrite(text); }
};

// Puts a backslash before each regular-expression metacharacter so the message matches literally;
// "a(b)" becomes "a\(b\)".
std::string EscapeRegex(const std::string& text) {
    std::string out;
    for (char c : text) {
        if (std::string_view(".[]{}()\\*+?|^$").find(c) != std::string_view::npos) out += '\\';
        out += c;
    }
    return out;
}

}  // namespace

// The text is rewound so the reader starts at its first byte. Null when no temporary file can be
// made.
std::FILE* TextStream(const std::string& text) {
    std::FILE* f = std::tmpfile();
    if (f == nullptr) return nullptr;
    std::fwrite(text.data(), 1, text.size(), f);
    std::rewind(f);
    return f;
}

// Null when the name has no entry in the table.
SignalNode* Compiled::Symbol(const char* name) {
    std::size_t index;
    return symbols.SearchKey(name, index) ? symbols[index].node : nullptr;
}

bool Compiled::HasSymbol(const char* name) {
    std::size_t index;
    return symbols.SearchKey(name, index);
}

// Sets up a compile without running it. The pool is initialised before the code buffer built on
// it. The compiler is given references to the reader, buffer and tables owned by c, so those must
// stay in c for as long as the compiler is used.
std::unique_ptr<Compiled> Prepare(const std::string& text, const MidiUsage& usage) {
    auto c = std::make_unique<Compiled>();
    c->pool.InitPool(4096);
    c->code = std::make_unique<CodeBuffer>(c->pool, BackendKind::Interp);
    c->reader = SourceReader::Init(TextStream(text));
    FillKeywordTable(c->keywords);
    c->usage = usage;
    c->compiler =
        std::make_unique<Compiler>(CompileTables{*c->reader, *c->code, c->settings, c->symbols,
                                                 c->keywords, c->usage, c->voices, c->devices});
    return c;
}

std::unique_ptr<Compiled> Compile(const std::string& text, const MidiUsage& usage) {
    auto c = Prepare(text, usage);
    c->compiler->CompileProgram();
    return c;
}

void ExpectMessage(const std::string& text, const std::string& message, const MidiUsage& usage) {
    // The console is static so the pointer handed to SetConsole stays valid. If compiling and
    // CheckForwards end without a message, exit code 3 fails the expectation. Code 1 must come
    // with the message as a whole line: at the start or after a newline, and ending in one.
    EXPECT_EXIT(
        {
            static ErrorConsole console;
            SetConsole(&console);
            auto c = Compile(text, usage);
            CheckForwards(c->symbols);
            std::exit(3);  // no message
        },
        testing::ExitedWithCode(1), "(^|\n)" + EscapeRegex(message) + "\n")
        << "program: " << text;
}

// Empty when times is zero or negative.
std::string Repeat(const std::string& text, int times) {
    std::string out;
    for (int i = 0; i < times; ++i) out += text;
    return out;
}

// Every byte of the channel, program and key tables is set to 0xFF, all bits on.
MidiUsage EverythingUsed() {
    MidiUsage usage;
    usage.channels.fill(0xFF);
    usage.programs.fill(0xFF);
    usage.keys.fill(0xFF);
    return usage;
}

}  // namespace vard::test
