// The converter's command line: options and file names in any order, the
// default names derived from the module's name, and the usage text.
#pragma once

#include <string>
#include <vector>

#include "korvel/converter_settings.h"

namespace korvel {

// What the command line asks for.
enum class ConverterAction {
    kConvert,      // a module name was seen and every option was valid
    kShowUsage,    // -h or --help: the usage text, then success
    kShowVersion,  // --version: the banner alone, then success
    kRefuse,       // no module name, or a bad argument: the usage text
};

struct ConverterCommandLine {
    ConverterAction action = ConverterAction::kRefuse;
    // For a bad argument, the line that names it: `Error: <what> "<argument>"`.
    std::string error;
};

// Fills the settings from the arguments.
ConverterCommandLine ParseConverterArguments(const std::vector<std::string>& arguments,
                                             ConverterSettings& settings);

// The usage text, every line ended.
std::string UsageText();

}  // namespace korvel
