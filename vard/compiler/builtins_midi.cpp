// Handlers of midi, midictrl and midifile. A `midi` value inside a
// `midivoice` body becomes one of the body's components, which the MIDI
// player later drives by the status word it was registered with.

#include "common/formats/midi_format.h"
#include "vard/base/diagnostics.h"
#include "vard/compiler/builtins.h"
#include "vard/compiler/compiler.h"
#include "vard/engine/code_buffer.h"
#include "vard/engine/reference_nodes.h"
#include "vard/preprocess/source_reader.h"

namespace vard {
namespace {

using common::kControlChange;
using common::kNoteOn;

// midi(status [, value]) and midictrl(controller [, value]) share this.
SignalNode* ParseMidiValue(Compiler& compiler, std::uint16_t& status) {
    SourceReader& reader = compiler.Reader();
    reader.Expect('(');
    status = static_cast<std::uint16_t>(compiler.ArgIntegerLow());
    SignalNode* node;
    if (reader.Accept(',')) {
        // A value argument without a value gives the player nothing to drive.
        // A multi-channel source (a sample) is taken as it is: the call's
        // result is indexed afterwards, as in midi(146, sample(...))[1].
        node = compiler.ParseSum();
        if (node == nullptr) throw FatalError(kInvalidReference);
        if (node->IsFoldableConst()) {
            std::int32_t start = node->value();
            node->Free();
            node = compiler.Code().Make<MidiNode>(start);
        }
    } else {
        node = compiler.Code().Make<MidiNode>(0);
    }
    if (compiler.ComponentCount() >= 0) {
        if (status == kNoteOn && !IsNoteOnTarget(node)) throw FatalError(kNoteOnNeedsPitch);
        compiler.RegisterComponent(node, status);
    }
    reader.Expect(')');
    return node;
}

}  // namespace

SignalNode* HandleMidi(Compiler& compiler) {
    std::uint16_t status;
    return ParseMidiValue(compiler, status);
}

SignalNode* HandleMidictrl(Compiler& compiler) {
    std::uint16_t controller;
    SignalNode* node = ParseMidiValue(compiler, controller);
    int count = compiler.ComponentCount();
    if (count > 0) {
        compiler.SetComponentStatus(count - 1,
                                    static_cast<std::uint16_t>(controller * 256 + kControlChange));
    }
    return node;
}

SignalNode* HandleMidifile(Compiler& compiler) {
    SourceReader& reader = compiler.Reader();
    reader.Expect('(');
    char name[kQuotedSize];
    reader.ReadQuoted(name);
    reader.Expect(')');
    Settings& settings = compiler.GetSettings();
    if (settings.midiFileName.empty()) {
        settings.midiFileName = name;
        if (compiler.Songs() != nullptr) compiler.Songs()->ReadSong(name);
    }
    return nullptr;
}

}  // namespace vard
