// The in-process compile harness. A program's message is the FatalError
// its compilation or the forward check throws, located as the pipeline
// locates it.
#include "tests/support/compile_harness.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>

#include "vard/base/diagnostics.h"

namespace vard::test {

// Writes the text into a temporary file and rewinds it, so the source reader starts at the first
// byte rather than at the end of what was written; answers nullptr when no temporary file can be
// made.
std::FILE* TextStream(const std::string& text) {
    std::FILE* f = std::tmpfile();
    if (f == nullptr) return nullptr;
    std::fwrite(text.data(), 1, text.size(), f);
    std::rewind(f);
    return f;
}

// SearchKey fills index only on a hit, so the table is indexed only then; the answer is the node
// pointer the table holds.
SignalNode* Compiled::Symbol(const char* name) {
    std::size_t index;
    return symbols.SearchKey(name, index) ? symbols[index].node : nullptr;
}

bool Compiled::HasSymbol(const char* name) {
    std::size_t index;
    return symbols.SearchKey(name, index);
}

// The pool is set up before the code buffer that is built on it, and the tables hold references to
// members of the heap-held Compiled, whose addresses stay fixed as the unique_ptr is moved out.
std::unique_ptr<Compiled> Prepare(const std::string& text, const MidiUsage& usage) {
    auto c = std::make_unique<Compiled>();
    c->pool.InitPool(4096);
    c->code = std::make_unique<CodeBuffer>(c->pool, BackendKind::Interp);
    c->reader = SourceReader::Init(TextStream(text));
    FillKeywordTable(c->keywords);
    c->usage = usage;
    CompileTables tables{*c->reader,  *c->code, c->settings, c->symbols,
                         c->keywords, c->usage, c->voices,   c->devices};
    tables.console = &c->console;
    c->compiler = std::make_unique<Compiler>(tables);
    return c;
}

std::unique_ptr<Compiled> Compile(const std::string& text, const MidiUsage& usage) {
    auto c = Prepare(text, usage);
    c->compiler->CompileProgram();
    return c;
}

// When nothing is thrown the report stays empty, so an empty message expects a program that
// compiles and passes the forward check.
void ExpectMessage(const std::string& text, const std::string& message, const MidiUsage& usage) {
    std::string report;
    try {
        auto c = Prepare(text, usage);
        c->compiler->CompileProgram();
        try {
            CheckForwards(c->symbols);
        } catch (FatalError& error) {
            // Found after compilation: the line of the program's end.
            error.At(c->reader->Line());
            // A bare throw rethrows the same object, so the line set through the non-const
            // reference reaches the outer catch.
            throw;
        }
    } catch (const FatalError& error) {
        report = error.Report();
    }
    EXPECT_EQ(report, message) << "program: " << text;
}

std::string Repeat(const std::string& text, int times) {
    std::string out;
    for (int i = 0; i < times; ++i) out += text;
    return out;
}

// Sets every bit of the channel, program and key tables.
MidiUsage EverythingUsed() {
    MidiUsage usage;
    usage.channels.fill(0xFF);
    usage.programs.fill(0xFF);
    usage.keys.fill(0xFF);
    return usage;
}

}  // namespace vard::test
