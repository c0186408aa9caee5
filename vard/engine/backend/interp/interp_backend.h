// The portable backend: node code becomes a compact stream of fixed-size
// instructions that an interpreter loop runs with the same frame and event
// table as native code. Default where native code cannot run.
#pragma once

#include <memory>

#include "vard/engine/backend/emitter.h"

namespace vard {

std::unique_ptr<ProgramBackend> MakeInterpBackend();

}  // namespace vard
