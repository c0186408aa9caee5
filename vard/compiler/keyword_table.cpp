// The built-in table: each keyword beside the handler that parses its call.
// The rows are in ascending byte order, the order the keyword table keeps,
// so the index a search finds selects the row.
#include "vard/compiler/keyword_table.h"

#include <string_view>

#include "vard/compiler/builtins.h"
#include "vard/compiler/symbol_table.h"

namespace vard {

constexpr Builtin kBuiltins[kKeywordCount] = {
    {"abs", HandleAbs},
    {"average", HandleAverage},
    {"comp", HandleComp},
    {"delay", HandleDelay},
    {"delta", HandleDelta},
    {"forward", DeclareForward},
    {"indevice", HandleIndevice},
    {"infile", HandleInfile},
    {"midi", HandleMidi},
    {"midictrl", HandleMidictrl},
    {"midifile", HandleMidifile},
    {"midivoice", HandleMidivoice},
    {"outdevice", HandleOutdevice},
    {"outfile", HandleOutfile},
    {"pitch", HandlePitch},
    {"sample", HandleSample},
    {"sec", HandleSec},
    {"transform", HandleTransform},
    {"wavegen", HandleWavegen},
};

namespace {

constexpr bool Ascending(const Builtin* rows, std::size_t count) {
    for (std::size_t i = 1; i < count; ++i)
        if (!(std::string_view(rows[i - 1].name) < std::string_view(rows[i].name))) return false;
    return true;
}

// A search finds the index of a name in the keyword table, which the table
// keeps sorted: a row out of order would select another row's handler.
static_assert(Ascending(kBuiltins, kKeywordCount));

}  // namespace

void FillKeywordTable(KeywordTable& table) {
    for (const Builtin& row : kBuiltins) table.Append(KeywordEntry{const_cast<char*>(row.name)});
}

KeywordHandler KeywordHandlerAt(std::size_t index) {
    return index < kKeywordCount ? kBuiltins[index].handler : nullptr;
}

}  // namespace vard
