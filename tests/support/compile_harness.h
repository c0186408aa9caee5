// Compiles small programs in-process for the front-end tests: the text goes
// through a temporary file into a source reader, the program compiles into
// a code buffer with the portable backend, and the tables stay inspectable.
#pragma once

#include <memory>
#include <string>
#include <typeinfo>

#include "common/platform/console.h"
#include "vard/compiler/compiler.h"
#include "vard/engine/block_pool.h"
#include "vard/engine/code_buffer.h"
#include "vard/preprocess/source_reader.h"

namespace vard::test {

// A temporary file holding text, positioned at its start.
std::FILE* TextStream(const std::string& text);

struct Compiled {
    BlockPool pool;
    std::unique_ptr<CodeBuffer> code;
    std::unique_ptr<SourceReader> reader;
    Settings settings;
    SymbolTable symbols{kSymbolTableDelta};
    KeywordTable keywords{kKeywordTableDelta};
    MidiUsage usage;
    VoiceBlocks voices;
    DeviceCounts devices;
    common::CaptureConsole console;  // the statement counter
    std::unique_ptr<Compiler> compiler;

    // The node bound to a name (not a copy); nullptr when unbound.
    SignalNode* Symbol(const char* name);
    bool HasSymbol(const char* name);
};

// Sets everything up over the text without compiling.
std::unique_ptr<Compiled> Prepare(const std::string& text, const MidiUsage& usage = {});
// Compiles the text as a program.
std::unique_ptr<Compiled> Compile(const std::string& text, const MidiUsage& usage = {});

// Compiles the program text and runs the forward check, and expects it to
// end with exactly this message line.
void ExpectMessage(const std::string& text, const std::string& message,
                   const MidiUsage& usage = {});

// Whether node is exactly of type T (not of a type derived from it).
template <typename T>
bool IsA(const SignalNode* node) {
    return node != nullptr && typeid(*node) == typeid(T);
}

// text written times times over, for deeply nested or very long programs.
std::string Repeat(const std::string& text, int times);

// A usage set with every channel, program and key.
MidiUsage EverythingUsed();

}  // namespace vard::test
