// The preprocessor: turns a source file and the files it includes into the
// flat text that the compiler reads. Comments go, directives are carried out,
// macros and block macros are expanded and #repeat bodies are replayed.
#pragma once

#include <cstdint>
#include <cstdio>

#include "vard/base/macro_table.h"
#include "vard/base/settings.h"

namespace common {
class Console;
}  // namespace common

namespace vard {

class LineMap;

// The work one run may do: a flat file larger than flatBytes, or more body
// lines replayed than replayedLines (an empty body counting as one), is
// taken for a replacement that would not end in reasonable time or space.
// A host that must answer sooner (a fuzzer) lowers them.
struct PreprocessLimits {
    std::uint64_t flatBytes = std::uint64_t{256} << 20;
    std::uint64_t replayedLines = 100'000'000;
};

// Preprocesses the open source stream into the flat stream, echoing the name
// of every included file on the console. An error throws a FatalError in the
// preprocessor's own form ("Preprocessor error: ... in line <n>"); what was
// written before it stays in the flat file.
// The map, when given, learns where each flat-file line came from; an error
// names its file and line on a second line.
// A write the flat file refuses stops the run quietly: the caller finds
// the stream's error and names it.
void Preprocess(std::FILE* source, std::FILE* flat, const Settings& settings, MacroTable& macros,
                common::Console& console, LineMap* map = nullptr,
                const PreprocessLimits& limits = {});

}  // namespace vard
