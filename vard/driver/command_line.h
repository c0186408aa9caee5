// The program's start: banner, command line, settings file and usage text.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "vard/base/macro_table.h"
#include "vard/base/settings.h"

namespace vard {

constexpr const char* kProgramName = "VARD";
constexpr const char* kVersion = "0.92";

// What the command line asks for.
enum class CommandAction {
    kRun,          // a source file name was seen and every option was valid
    kShowUsage,    // -h or --help: the usage text, then success
    kShowVersion,  // --version: the banner alone, then success
    kRefuse,       // no source file name, or a bad argument: the usage text
};

struct CommandLine {
    CommandAction action = CommandAction::kRefuse;
    // For a refused command line with a bad argument, the one line that says
    // what is wrong with it: `Error: <what> "<argument>"`.
    std::string error;
};

// Directory lists from the environment (VARD_INCLUDE, VARD_SAMPLES); empty
// when not set. installedInclude: the headers folder installed with the
// program, empty when there is none.
struct SearchPathEnvironment {
    std::string include{};
    std::string samples{};
    std::string installedInclude{};
};

// Reads the arguments into the settings and the macro table. The lists of the
// environment are searched after those of -i and -s and before those of the
// settings file, which -i and -s replace; the installed headers folder comes
// after all of them.
CommandLine ParseCommandLine(const std::vector<std::string>& arguments, Settings& settings,
                             MacroTable& macros, const SearchPathEnvironment& environment = {});

// The usage text, exactly as the program writes it.
std::string UsageText();

// The program file's path with its extension replaced by ".INI".
std::string SettingsFileName(const std::string& programPath);

// Fills the settings from a settings file; a missing file leaves the defaults.
void ReadSettings(const std::string& fileName, Settings& settings);

// Reads numbers the way options do: an optional sign, decimal digits, or
// hexadecimal ones after "$" (integers), leading blanks allowed, nothing
// after them. Nothing when the text is not such a number.
std::optional<long> ReadOptionInteger(const std::string& text);
std::optional<double> ReadOptionReal(const std::string& text);
// The same with invalid text read as 0.
long ParseOptionInteger(const std::string& text);
double ParseOptionReal(const std::string& text);

}  // namespace vard
