// File-system facts the programs need from the platform.
#pragma once

#include <string>
#include <string_view>

namespace common {

// Full path of the running program file, empty when it cannot be found.
std::string ProgramPath();
// True for an existing regular file: not a directory, pipe or device.
bool IsRegularFile(const std::string& path);
// True for an existing directory.
bool IsDirectory(const std::string& path);

enum class WriteResult { kOk, kNotCreated, kFailed };
// Creates (or truncates) path and writes bytes, every write and the close
// checked. After kFailed the file holds what was written before the failure.
WriteResult WriteWholeFile(const std::string& path, std::string_view bytes);

// Stops a write beyond the file-size limit from ending the process, so that
// the write fails and the program can say which file it was.
void IgnoreFileSizeSignal();

}  // namespace common
