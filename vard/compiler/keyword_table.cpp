// The keyword table and the parallel table of handlers; both are in the same
// order so that the index a search finds selects the handler.
#include "vard/compiler/keyword_table.h"

#include "vard/compiler/builtins.h"
#include "vard/compiler/symbol_table.h"

namespace vard {

const char* const kKeywordNames[kKeywordCount] = {
    "abs",    "average", "comp",     "delay",     "delta",     "forward",   "indevice",
    "infile", "midi",    "midictrl", "midifile",  "midivoice", "outdevice", "outfile",
    "pitch",  "sample",  "sec",      "transform", "wavegen",
};

namespace {

constexpr KeywordHandler kHandlers[kKeywordCount] = {
    HandleAbs,      HandleAverage,   HandleComp,      HandleDelay,   HandleDelta,
    DeclareForward, HandleIndevice,  HandleInfile,    HandleMidi,    HandleMidictrl,
    HandleMidifile, HandleMidivoice, HandleOutdevice, HandleOutfile, HandlePitch,
    HandleSample,   HandleSec,       HandleTransform, HandleWavegen,
};

}  // namespace

void FillKeywordTable(KeywordTable& table) {
    for (const char* name : kKeywordNames) table.Append(KeywordEntry{const_cast<char*>(name)});
}

KeywordHandler KeywordHandlerAt(std::size_t index) {
    return index < kKeywordCount ? kHandlers[index] : nullptr;
}

}  // namespace vard
