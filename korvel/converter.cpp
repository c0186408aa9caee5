// The order of the converter's steps and the messages between them.
#include <memory>
#include <string>
#include <vector>

#include "common/platform/console.h"
#include "common/platform/run_files.h"
#include "common/platform/runtime_stop.h"
#include "korvel/command_line_p.h"
#include "korvel/conversion.h"
#include "korvel/converter_p.h"
#include "korvel/definition_file.h"
#include "korvel/file_names.h"
#include "korvel/midi_writer.h"
#include "korvel/module_data.h"
#include "korvel/play_program.h"
#include "korvel/source_writer.h"

namespace korvel {

namespace {

// Shared by the MIDI and source-file failures so both name the file the same way.
std::string WriteErrorText(const std::string& name) {
    return "Error writing file \"" + name + "\"";
}

}  // namespace

int RunConverter(const std::vector<std::string>& arguments, common::Console& console) {
    // Printed for every action, so --version shows the banner alone.
    console.WriteLine("korvel - tracker module to Standard MIDI File converter");

    ConverterSettings settings;
    const ConverterCommandLine commandLine = ParseConverterArguments(arguments, settings);
    switch (commandLine.action) {
        case ConverterAction::kShowUsage:
            console.Write(UsageText());
            return 0;
        case ConverterAction::kShowVersion:
            return 0;
        case ConverterAction::kRefuse:
            // An empty error means no module name was given; only a bad argument adds its own line
            // before the usage text.
            if (!commandLine.error.empty()) console.WriteErrorLine(commandLine.error);
            console.WriteError(UsageText());
            return common::kExitUsage;
        case ConverterAction::kConvert:
            break;
    }
    console.WriteLine("Reading .MOD file \"" + settings.modulePath + "\"");
    ModuleData module;
    std::string why;
    // LoadModule fills why with the reason, printed under the generic line.
    if (LoadModule(settings.modulePath, settings.forcedInstrumentCount, module, &why) != 0) {
        console.WriteErrorLine("Could not open file.");
        console.WriteErrorLine(why);
        return common::kExitFailure;
    }
    // Nothing is converted and no file is written.
    if (settings.infoOnly) {
        PrintModuleInfo(module, console);
        return 0;
    }

    // The conversion's tables are large enough to keep off the stack.
    auto conversion = std::make_unique<Conversion>();
    // Reset must come before the definition file, which sets mappings the reset would wipe;
    // AssignResources later fills only what the file left at kNone or zero.
    conversion->ResetConversion(module);
    if (settings.useDefinitionFile) {
        const DefinitionResult result =
            ReadDefinitionFile(settings.modulePath, module, *conversion, console);
        if (!result.ok) {
            console.WriteErrorLine(result.message);
            // rest is the part of the offending line not yet read.
            if (result.hasRest) console.WriteErrorLine(result.rest);
            return common::kExitFailure;
        }
    }

    // No output may replace the module or the definition file it was read
    // with; this is known before anything is written.
    std::vector<std::string> outputs{settings.midiPath};
    // The name comes from a separate writer so it can be checked before any output exists; the
    // real writer is built after the MIDI file.
    if (settings.writeSource)
        outputs.push_back(SourceWriter(settings, module, *conversion).SourceFileName());
    std::vector<std::string> inputs{settings.modulePath};
    if (settings.useDefinitionFile) {
        const PathParts parts = SplitPath(settings.modulePath);
        // The two places ReadDefinitionFile looks: the current directory first, then the module's
        // own directory.
        inputs.push_back(parts.base + ".MDF");
        inputs.push_back(parts.directory + parts.base + ".MDF");
    }
    for (const std::string& output : outputs) {
        // Files are compared by IdentityOf rather than by name, so two spellings of one file are
        // caught; an output with no identity is not compared.
        const auto written = common::IdentityOf(output);
        for (const std::string& input : inputs) {
            if (written && written == common::IdentityOf(input)) {
                console.WriteErrorLine("File \"" + output +
                                       "\" is both read and written by this run");
                return common::kExitFailure;
            }
        }
    }

    console.Write("Converting ");
    // One dot per song position walked.
    conversion->Convert(module, settings.countVoices, [&console] { console.Write("."); });
    console.EndLine();

    console.WriteLine("Writing .MID file \"" + settings.midiPath + "\"");
    // Both failures stop the run; only kWriteFailed names the file.
    switch (WriteMidiFile(settings.midiPath, conversion->tracks)) {
        case MidiWriteResult::kOk:
            break;
        case MidiWriteResult::kFailed:
            console.WriteErrorLine("Error writing MIDI file.");
            return common::kExitFailure;
        case MidiWriteResult::kWriteFailed:
            console.WriteErrorLine(WriteErrorText(settings.midiPath));
            return common::kExitFailure;
    }
    if (settings.writeSource) {
        console.WriteLine("Writing .TVN file");
        SourceWriter writer(settings, module, *conversion);
        const bool written = writer.WriteSourceFile();
        // Problems are reported even when the file was written, and any of them makes the run
        // fail.
        for (const std::string& problem : writer.Problems()) console.WriteErrorLine(problem);
        // failedWrite names the file whose write failed; without one the file could not be
        // created.
        if (!written && !writer.failedWrite().empty()) {
            console.WriteErrorLine(WriteErrorText(writer.failedWrite()));
        } else if (!written) {
            console.WriteErrorLine("Could not create source file \"" + writer.SourceFileName() +
                                   "\".");
        }
        if (!written || !writer.Problems().empty()) return common::kExitFailure;
    }
    if (settings.writePlayProgram) {
        console.WriteLine("Writing \"" + PlayProgramName(settings) + "\"");
        // Only --play sets this, and it also turns on writeSource, so the source file is written
        // first.
        if (!WritePlayProgram(settings)) {
            console.WriteErrorLine("Could not create file \"" + PlayProgramName(settings) + "\".");
            return common::kExitFailure;
        }
    }
    return 0;
}

}  // namespace korvel
