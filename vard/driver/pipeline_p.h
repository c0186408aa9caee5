// The compilation pipeline, from the source file to the end of the run.
#pragma once

#include "vard/base/macro_table.h"
#include "vard/base/settings.h"

namespace common {
class Console;
}  // namespace common

namespace vard {

struct EnvironmentOptions;

// Runs the whole way from the source file to "Done.", writing its progress on
// console. A FatalError leaves with the flat-file line it was found at; false
// without a usable backend (the message has been written).
bool RunPipeline(Settings& settings, MacroTable& macros, const EnvironmentOptions& environment,
                 common::Console& console);

}  // namespace vard
