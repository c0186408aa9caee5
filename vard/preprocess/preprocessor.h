// The preprocessor: turns a source file and the files it includes into the
// flat text that the compiler reads. Comments go, directives are carried out,
// macros and block macros are expanded and #repeat bodies are replayed.
#pragma once

#include <cstdio>

#include "vard/driver/macro_table.h"
#include "vard/driver/settings.h"

namespace vard {

// Preprocesses the open source stream into the flat stream. Writes its own
// console lines (echo of included file names, "Preprocessor error: ..." lines).
// Returns false after a preprocessor error (the driver then ends the process
// with exit status 1; what was written so far stays in the flat file).
bool Preprocess(std::FILE* source, std::FILE* flat, const Settings& settings, MacroTable& macros);

}  // namespace vard
