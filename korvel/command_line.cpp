// Parsing the converter's options and file names. Whole-word options are
// recognised first; then option letters, compared without regard to case, are
// looked up in a table. The first bad argument ends the scan and is named.
#include <cctype>

#include "common/platform/files.h"
#include "common/platform/letter_options.h"
#include "korvel/command_line_p.h"
#include "korvel/file_names.h"
#include "korvel/module_data.h"
#include "korvel/number_text_p.h"

namespace korvel {

namespace {

// One option argument being scanned, and what the scan has found.
struct Scan {
    Scan(ConverterSettings& s, const std::string& a) : settings(s), argument(a) {}
    ConverterSettings& settings;
    const std::string& argument;
    std::size_t letter = 0;  // position of the letter being handled
    std::string error;

    bool Fail(const char* what) {
        error = std::string("Error: ") + what + " \"" + argument + "\"";
        return false;
    }
};

using Next = common::LetterNext;

Next InfoOption(Scan& scan) {
    scan.settings.infoOnly = true;
    return Next::kNextLetter;
}

Next DefinitionFileOption(Scan& scan) {
    scan.settings.useDefinitionFile = true;
    return Next::kNextLetter;
}

Next SourceOption(Scan& scan) {
    scan.settings.writeSource = true;
    return Next::kNextLetter;
}

Next OneVoiceOption(Scan& scan) {
    scan.settings.countVoices = false;
    return Next::kNextLetter;
}

Next ForceCountOption(Scan& scan) {
    int64_t count = 0;
    // The instrument tables hold 31 instruments.
    if (!ParseInteger(std::string_view(scan.argument).substr(scan.letter + 1), count) ||
        count < 1 || count > kMaxInstruments) {
        scan.Fail("Invalid instrument range");
        return Next::kStop;
    }
    scan.settings.forcedInstrumentCount = static_cast<int16_t>(count);
    return Next::kNextArgument;
}

Next SampleDirectoryOption(Scan& scan) {
    scan.settings.sampleDirectory = ExpandPath(scan.argument.substr(scan.letter + 1));
    if (scan.settings.sampleDirectory.back() != '/') scan.settings.sampleDirectory += '/';
    return Next::kNextArgument;
}

constexpr common::LetterOption<Scan> kLetterOptions[] = {
    {'D', DefinitionFileOption},  {'F', ForceCountOption}, {'I', InfoOption},
    {'N', SampleDirectoryOption}, {'O', OneVoiceOption},   {'S', SourceOption},
};

void PlayOption(ConverterSettings& settings) {
    settings.writeSource = true;
    settings.writePlayProgram = true;
}

// Whole arguments recognised before the letter scan: each either sets
// something and the scan goes on, or decides the action at once.
struct WordOption {
    const char* word;
    void (*apply)(ConverterSettings&);
    ConverterAction action;
};

constexpr WordOption kWordOptions[] = {
    {"--play", PlayOption, ConverterAction::kConvert},
    {"-h", nullptr, ConverterAction::kShowUsage},
    {"--help", nullptr, ConverterAction::kShowUsage},
    {"--version", nullptr, ConverterAction::kShowVersion},
};

const WordOption* FindWordOption(const std::string& argument) {
    for (const WordOption& word : kWordOptions)
        if (argument == word.word) return &word;
    return nullptr;
}

}  // namespace

std::string UsageText() {
    return "\n"
           "Usage:  KORVEL [options] srcfile[.MOD] <destfile[.MID]> [options]\n"
           "\n"
           "-i            show module information only\n"
           "-d            use module .MDF file\n"
           "-f<n>         force n instruments in .MOD file\n"
           "-s            create Tarvian language file\n"
           "-n<dirname>   set directory for sample files to <dirname>\n"
           "-o            one voice for each instrument\n";
}

ConverterCommandLine ParseConverterArguments(const std::vector<std::string>& arguments,
                                             ConverterSettings& settings) {
    settings.modulePath.clear();
    settings.midiPath.clear();
    settings.sampleDirectory.clear();
    ConverterCommandLine result;
    for (const std::string& argument : arguments) {
        // Whole-word options come before the letter scan.
        if (const WordOption* word = FindWordOption(argument)) {
            if (word->apply != nullptr) {
                word->apply(settings);
                continue;
            }
            result.action = word->action;
            return result;
        }
        // Only "-" starts options: a leading "/" is an absolute file name here.
        if (!argument.empty() && argument[0] == '-') {
            Scan scan(settings, argument);
            if (!common::ScanLetters(scan, kLetterOptions)) {
                result.error = scan.error;
                return result;
            }
            continue;
        }
        if (settings.modulePath.empty()) {
            settings.modulePath = ExpandPath(argument);
        } else if (settings.midiPath.empty()) {
            settings.midiPath = ExpandPath(argument);
        } else {
            // A third name would be silently left unused.
            result.error = "Error: Third file name \"" + argument + "\"";
            return result;
        }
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
    result.action = ConverterAction::kConvert;
    return result;
}

}  // namespace korvel
