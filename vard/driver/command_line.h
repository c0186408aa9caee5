// The program's start: banner, command line, settings file and usage text.
#pragma once

#include <string>
#include <vector>

#include "vard/base/macro_table.h"
#include "vard/base/settings.h"

namespace vard {

constexpr const char* kProgramName = "VARD";
constexpr const char* kVersion = "0.92";

// True when a source file name was seen and no option failed. Writes
// "Error: Quality level invalid" for a -q outside 0 and 1.
bool ParseCommandLine(const std::vector<std::string>& arguments, Settings& settings,
                      MacroTable& macros);

// The usage text, exactly as the program writes it.
std::string UsageText();

// The program file's path with its extension replaced by ".INI".
std::string SettingsFileName(const std::string& programPath);

// Fills the settings from a settings file; a missing file leaves the defaults.
void ReadSettings(const std::string& fileName, Settings& settings);

// Reads numbers the way options do: invalid text reads as 0.
long ParseOptionInteger(const std::string& text);
double ParseOptionReal(const std::string& text);

}  // namespace vard
