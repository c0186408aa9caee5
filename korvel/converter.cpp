// The order of the converter's steps and the messages between them.
#include "korvel/converter.h"

#include <memory>

#include "common/platform/console.h"
#include "korvel/command_line.h"
#include "korvel/conversion.h"
#include "korvel/definition_file.h"
#include "korvel/midi_writer.h"
#include "korvel/module_data.h"
#include "korvel/source_writer.h"

namespace korvel {

int RunConverter(const std::vector<std::string>& arguments) {
    vard::Console& console = vard::TheConsole();
    console.WriteLine("korvel - tracker module to Standard MIDI File converter");

    ConverterSettings settings;
    if (!ParseConverterArguments(arguments, settings)) {
        WriteUsage();
        return 0;
    }
    console.WriteLine("Reading .MOD file \"" + settings.modulePath + "\"");
    ModuleData module;
    if (LoadModule(settings.modulePath, settings.forcedInstrumentCount, module) != 0) {
        console.WriteLine("Could not open file.");
        return 0;
    }
    if (settings.infoOnly) {
        PrintModuleInfo(module);
        return 0;
    }

    // The conversion's tables are large enough to keep off the stack.
    auto conversion = std::make_unique<Conversion>();
    conversion->ResetConversion(module);
    if (settings.useDefinitionFile) {
        const DefinitionResult result =
            ReadDefinitionFile(settings.modulePath, module, *conversion);
        if (!result.ok) {
            console.WriteLine(result.message);
            if (result.hasRest) console.WriteLine(result.rest);
            return 0;
        }
    }

    console.Write("Converting ");
    conversion->Convert(module, settings.countVoices, [&console] { console.Write("."); });
    console.EndLine();

    console.WriteLine("Writing .MID file \"" + settings.midiPath + "\"");
    if (!WriteMidiFile(settings.midiPath, conversion->tracks)) {
        console.WriteLine("Error writing MIDI file.");
        return 0;
    }
    if (settings.writeSource) {
        console.WriteLine("Writing .TVN file");
        SourceWriter writer(settings, module, *conversion);
        if (!writer.WriteSourceFile()) {
            console.WriteLine("Could not create source file \"" + writer.SourceFileName() + "\".");
        }
    }
    return 0;
}

}  // namespace korvel
