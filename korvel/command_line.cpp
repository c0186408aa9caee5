// Parsing the converter's options and file names.
#include <cctype>

#include "common/platform/console.h"
#include "common/platform/files.h"
#include "korvel/command_line_p.h"
#include "korvel/file_names.h"
#include "korvel/module_data.h"
#include "korvel/number_text_p.h"

namespace korvel {

namespace {

void WriteOptionError(const char* what, const std::string& argument) {
    common::TheConsole().WriteErrorLine(std::string("Error: ") + what + " \"" + argument + "\"");
}

}  // namespace

void WriteUsage() {
    common::TheConsole().WriteError(
        "\n"
        "Usage:  KORVEL [options] srcfile[.MOD] <destfile[.MID]> [options]\n"
        "\n"
        "-i            show module information only\n"
        "-d            use module .MDF file\n"
        "-f<n>         force n instruments in .MOD file\n"
        "-s            create Tarvian language file\n"
        "-n<dirname>   set directory for sample files to <dirname>\n"
        "-o            one voice for each instrument\n");
}

bool ParseConverterArguments(const std::vector<std::string>& arguments,
                             ConverterSettings& settings) {
    settings.modulePath.clear();
    settings.midiPath.clear();
    settings.sampleDirectory.clear();
    bool result = false;
    for (const std::string& argument : arguments) {
        // Whole-word options of our own come before the letter scan.
        if (argument == "--play") {
            settings.writeSource = true;
            settings.writePlayProgram = true;
            continue;
        }
        // Only "-" starts options: a leading "/" is an absolute file name here.
        if (!argument.empty() && argument[0] == '-') {
            for (std::size_t i = 1; i < argument.size(); ++i) {
                const char letter =
                    static_cast<char>(std::toupper(static_cast<unsigned char>(argument[i])));
                if (letter == 'I') {
                    settings.infoOnly = true;
                } else if (letter == 'D') {
                    settings.useDefinitionFile = true;
                } else if (letter == 'S') {
                    settings.writeSource = true;
                } else if (letter == 'O') {
                    settings.countVoices = false;
                } else if (letter == 'F') {
                    int64_t count = 0;
                    // The instrument tables hold 31 instruments.
                    if (!ParseInteger(std::string_view(argument).substr(i + 1), count) ||
                        count < 1 || count > kMaxInstruments) {
                        WriteOptionError("Invalid instrument range", argument);
                        return false;
                    }
                    settings.forcedInstrumentCount = static_cast<int16_t>(count);
                    break;
                } else if (letter == 'N') {
                    settings.sampleDirectory = ExpandPath(argument.substr(i + 1));
                    if (settings.sampleDirectory.back() != '/') settings.sampleDirectory += '/';
                    break;
                } else {
                    WriteOptionError("Invalid command line option", argument);
                    return false;
                }
            }
            continue;
        }
        if (settings.modulePath.empty()) {
            settings.modulePath = ExpandPath(argument);
        } else if (settings.midiPath.empty()) {
            settings.midiPath = ExpandPath(argument);
        }
        result = true;
    }
    if (settings.modulePath.empty()) return result;

    const PathParts parts = SplitPath(settings.modulePath);
    if (parts.extension.empty()) {
        // Names are case-sensitive here: the upper-case extension first.
        const std::string upper = settings.modulePath + ".MOD";
        const std::string lower = settings.modulePath + ".mod";
        settings.modulePath =
            !common::IsRegularFile(upper) && common::IsRegularFile(lower) ? lower : upper;
    }
    if (settings.midiPath.empty()) settings.midiPath = parts.base + ".MID";
    return result;
}

}  // namespace korvel
