// Writing a Tarvian source that plays the converted MIDI file with the
// module's own samples: one midivoice block per used instrument, repeated for
// instruments heard on several channels, each reading a raw sample file that
// is extracted from the module unless a file of that name already exists.
#pragma once

#include <string>
#include <vector>

#include "korvel/conversion.h"
#include "korvel/converter_settings.h"
#include "korvel/module_data.h"

namespace korvel {

// x with d decimals, rounded, without trailing zeros or a trailing point.
std::string FormatReal(double x, int decimals);

class SourceWriter {
  public:
    SourceWriter(const ConverterSettings& settings, const ModuleData& module,
                 const Conversion& conversion)
        : settings_(settings), module_(module), conversion_(conversion) {}

    // Writes "<base>.TVN" in the current directory. False when it cannot be
    // created or when a write failed (failedWrite then names the file).
    bool WriteSourceFile();
    // The source or sample file whose write failed; empty when none did.
    const std::string& failedWrite() const { return failedWrite_; }
    std::string SourceFileName() const;

    // The text of the whole file, and the block of one instrument; both
    // place the sample files they name.
    std::string SourceText();
    std::string InstrumentBlock(int i);

    // The file the block of instrument i reads: an existing file named like
    // the sample (a plain file name only, so that a module cannot point
    // outside the sample folder), or "<base>.<i>", which is extracted when it
    // does not exist.
    std::string PlaceSampleFile(int i);

    // One line for each sample file that could not be created.
    const std::vector<std::string>& Problems() const { return problems_; }

  private:
    bool ExtractSample(int i, const std::string& path);

    const ConverterSettings& settings_;
    const ModuleData& module_;
    const Conversion& conversion_;
    std::vector<std::string> problems_;
    std::string failedWrite_;
};

}  // namespace korvel
