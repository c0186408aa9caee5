// File-system facts the programs need from the platform.
#pragma once

#include <string>

namespace common {

// Full path of the running program file, empty when it cannot be found.
std::string ProgramPath();
// True for an existing regular file: not a directory, pipe or device.
bool IsRegularFile(const std::string& path);

}  // namespace common
