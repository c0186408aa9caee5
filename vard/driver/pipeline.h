// The compilation pipeline, from the source file to the end of the run.
#pragma once

#include "vard/driver/macro_table.h"
#include "vard/driver/settings.h"

namespace vard {

// True when the run did what was asked; false after a preprocessor error or
// without a usable backend (the message has been written).
bool RunPipeline(Settings& settings, MacroTable& macros);

}  // namespace vard
