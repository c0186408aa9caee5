// Statements and blocks: a block is "{" statements "}", a statement is any
// expression, and a `midivoice` body is compiled only when the song can play
// it. The statement counter rewrites itself on one console line.
#include <cstdio>

#include "common/platform/console.h"
#include "vard/base/diagnostics.h"
#include "vard/compiler/compiler.h"
#include "vard/engine/signal_node.h"
#include "vard/preprocess/source_reader.h"

namespace vard {

// Any FatalError from the block gets the reader's current line attached and is then rethrown for
// the caller.
void Compiler::CompileProgram() {
    try {
        ParseBlock();
    } catch (FatalError& error) {
        error.At(Reader().Line());
        throw;
    }
}

void Compiler::ParseBlock() {
    SourceReader& reader = Reader();
    reader.Expect('{');
    for (;;) {
        char counter[32];
        // The line number fills five columns and is followed by five backspaces, so the next
        // number overwrites it in the same place.
        std::snprintf(counter, sizeof counter, "%5ld\b\b\b\b\b", reader.Line());
        if (t_.console != nullptr) t_.console->Write(counter);
        // A constant that nothing took is dropped with the statement.
        SignalNode* value = ParseSum();
        if (value != nullptr && value->IsFoldableConst()) value->Free();
        // Statements need no separator, and any run of semicolons between them is skipped.
        char c = reader.NextNonBlank();
        while (c == ';') c = reader.NextNonBlank();
        if (c == '}') return;
        // Puts back the first character of the next statement.
        reader.Unread();
    }
}

// Reads the body token by token until a '}' stands where a token would start; nothing inside is
// parsed or built.
void Compiler::SkipBlock() {
    SourceReader& reader = Reader();
    reader.Expect('{');
    char token[kTokenSize];
    for (;;) {
        char c = reader.NextNonBlank();
        if (c == '}') return;
        if (c == '"') {
            // A brace inside a quoted text does not end the body.
            reader.Unread();
            char text[kQuotedSize];
            reader.ReadQuoted(text);
        } else {
            reader.Unread();
            reader.ReadToken(token);
        }
    }
}

// Outside a midivoice block the count is -1, so components are ignored. The array has one slot
// beyond kMaxMidiComponents, so the write before the check stays inside it.
void Compiler::RegisterComponent(SignalNode* node, std::uint16_t status) {
    if (componentCount_ < 0) return;
    components_[componentCount_] = MidiComponent{node, status};
    ++componentCount_;
    if (componentCount_ > kMaxMidiComponents) throw FatalError(kTooManyMidiComponents);
}

SignalNode* HandleMidivoice(Compiler& compiler) {
    // A count of 0 or more means a midivoice block is already open.
    if (compiler.ComponentCount() >= 0) throw FatalError(kCannotNestMidivoice);
    SourceReader& reader = compiler.Reader();
    reader.Expect('(');
    ChannelSet channels{};
    // Channels run 0 to 15, and programs and notes 0 to 127. Without a notes list,
    // VoiceBlockIsUsed gets nullptr.
    compiler.ParseBitSet(channels.data(), channels.size(), 15);
    reader.Expect(',');
    NoteSet programs{};
    compiler.ParseBitSet(programs.data(), programs.size(), 127);
    std::unique_ptr<NoteSet> notes;
    if (reader.Accept(',')) {
        notes = std::make_unique<NoteSet>();
        compiler.ParseBitSet(notes->data(), notes->size(), 127);
    }
    reader.Expect(')');
    compiler.SetComponentCount(0);

    // When the song plays nothing that matches, the body is only skipped, so it builds no nodes
    // and registers no components.
    if (!VoiceBlockIsUsed(compiler.Usage(), channels, programs, notes.get())) {
        compiler.SkipBlock();
    } else {
        compiler.ParseBlock();
        int count = compiler.ComponentCount();
        // A block that registered no component adds nothing to Voices.
        if (count > 0) {
            MidiVoiceBlock block;
            block.channels = channels;
            block.programs = programs;
            block.components.assign(compiler.Components(), compiler.Components() + count);
            block.notes = std::move(notes);
            compiler.Voices().push_back(std::move(block));
        }
    }
    // Returning to -1 closes the block, so a later midivoice may open again.
    compiler.SetComponentCount(-1);
    return nullptr;
}

}  // namespace vard
