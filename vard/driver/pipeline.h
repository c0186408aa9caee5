// The compilation pipeline, from the source file to the end of the run.
#pragma once

#include "vard/driver/macro_table.h"
#include "vard/driver/settings.h"

namespace vard {

void RunPipeline(Settings& settings, MacroTable& macros);

}  // namespace vard
