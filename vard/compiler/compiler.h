// The compiler front end: a recursive-descent parser over the source reader
// that turns expressions straight into signal nodes of the code buffer,
// folding constants as it goes. One Compiler holds what a compilation needs
// (reader, tables, code buffer, settings) so that nothing is global.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

#include "vard/base/settings.h"
#include "vard/compiler/keyword_table.h"
#include "vard/compiler/sample_cache.h"
#include "vard/compiler/symbol_table.h"
#include "vard/midi/voice_blocks.h"

namespace common {
class Console;
}  // namespace common

namespace vard {

struct AudioDevices;
class CodeBuffer;
class SignalNode;
class SourceReader;

// The sound devices the program may name; numbers run from 1 to the count.
struct DeviceCounts {
    int inputs = 0;
    int outputs = 0;
    // The ports behind the numbers; without them no device can be opened.
    AudioDevices* ports = nullptr;
};

// The deepest nesting of expression rules a program may reach: far beyond
// any written program, well within the stack of the parser.
constexpr int kMaxExpressionNesting = 6000;

// Reads the song a `midifile` statement names when the command line named
// none, so that the `midivoice` blocks after the statement are filtered
// against it. The implementation updates the usage sets the compiler reads.
class SongReader {
  public:
    virtual ~SongReader() = default;
    virtual void ReadSong(const std::string& name) = 0;
};

// Everything a compilation reads and fills, owned by the caller.
struct CompileTables {
    SourceReader& reader;
    CodeBuffer& code;
    Settings& settings;
    SymbolTable& symbols;
    const KeywordTable& keywords;
    const MidiUsage& usage;
    VoiceBlocks& voiceBlocks;
    DeviceCounts devices;
    // Where the statement counter goes; none keeps the compilation quiet.
    common::Console* console = nullptr;
};

class Compiler {
  public:
    explicit Compiler(const CompileTables& tables) : t_(tables) {}

    // Compiles the whole program: one block. A FatalError leaves with the
    // line the reader had reached.
    void CompileProgram();

    // Statements and blocks.
    void ParseBlock();
    void SkipBlock();

    // Expressions. nullptr stands for "no value".
    SignalNode* ParseSum();
    SignalNode* ParseValue();
    SignalNode* RequireValue(SignalNode* node);
    SignalNode* ParseTerm();
    SignalNode* ParseFactor();
    SignalNode* ParseIndex(SignalNode* node);
    SignalNode* ParseNumber(const char* token);

    // Folding constructors, also used by the handlers.
    SignalNode* MakeSum(SignalNode* a, SignalNode* b);
    SignalNode* MakeProduct(SignalNode* a, SignalNode* b);
    SignalNode* MakeConst(std::int32_t raw);

    // Constant readers: each consumes its node.
    std::int32_t ConstValue(SignalNode* node);
    std::uint32_t ConstInteger(SignalNode* node);
    float ConstReal(SignalNode* node);
    int ConstOneOrTwo(SignalNode* node);

    // Argument kinds of the handlers.
    SignalNode* ArgSignal() { return ParseValue(); }
    float ArgReal() { return ConstReal(ParseValue()); }
    std::int16_t ArgIntegerLow() { return static_cast<std::int16_t>(ConstInteger(ParseValue())); }
    std::uint32_t ArgIntegerFull() { return ConstInteger(ParseValue()); }
    int ArgOneOrTwo() { return ConstOneOrTwo(ParseValue()); }

    // A list such as [0, 3:5, 9] into set, elements 0 to maxElement.
    void ParseBitSet(std::uint8_t* set, std::size_t setBytes, unsigned maxElement);

    // Components of the `midivoice` block being compiled.
    void RegisterComponent(SignalNode* node, std::uint16_t status);
    int ComponentCount() const { return componentCount_; }
    void SetComponentCount(int count) { componentCount_ = count; }
    const MidiComponent* Components() const { return components_.data(); }
    void SetComponentStatus(int slot, std::uint16_t status) { components_[slot].status = status; }

    SourceReader& Reader() { return t_.reader; }
    CodeBuffer& Code() { return t_.code; }
    Settings& GetSettings() { return t_.settings; }
    SymbolTable& Symbols() { return t_.symbols; }
    const MidiUsage& Usage() const { return t_.usage; }
    VoiceBlocks& Voices() { return t_.voiceBlocks; }
    const DeviceCounts& Devices() const { return t_.devices; }
    SampleCache& Samples() { return samples_; }
    // Where a `midifile` statement reads its song; none: the name is only
    // recorded.
    void SetSongReader(SongReader* songs) { songs_ = songs; }
    SongReader* Songs() const { return songs_; }

  private:
    // The node an index selects (after "[", before "]").
    SignalNode* IndexNode(SignalNode* node);

    CompileTables t_;
    // How many expression rules are open; bounded so that a hostile source
    // meets a message instead of the end of the stack.
    int nesting_ = 0;
    int componentCount_ = -1;
    SongReader* songs_ = nullptr;
    std::array<MidiComponent, kMaxMidiComponents + 1> components_{};
    SampleCache samples_{kSampleCacheDelta};
};

}  // namespace vard
