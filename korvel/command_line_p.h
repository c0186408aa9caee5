// The converter's command line: options and file names in any order, the
// default names derived from the module's name, and the usage text.
#pragma once

#include <string>
#include <vector>

#include "korvel/converter_settings.h"

namespace korvel {

// Fills the settings; true when the run can go on. Writes the error line of
// a bad option itself; the caller then writes the usage text.
bool ParseConverterArguments(const std::vector<std::string>& arguments,
                             ConverterSettings& settings);

void WriteUsage();

}  // namespace korvel
