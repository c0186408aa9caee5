// The native backend for x86-64: node code is encoded with asmjit into a
// function that receives the data area, the pool and the device regions.
#pragma once

#include <memory>

#include "vard/engine/backend/emitter.h"

namespace vard {

std::unique_ptr<ProgramBackend> MakeX86Backend();

}  // namespace vard
