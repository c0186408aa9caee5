// The command line, the settings file and the usage text. Whole-word options
// are recognised first; then option letters, compared without regard to case,
// are looked up in a table. A bad argument is named in the result.
#include "vard/driver/command_line.h"

#include <cctype>
#include <cerrno>
#include <cfloat>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <fstream>

#include "common/platform/files.h"
#include "common/platform/letter_options.h"

namespace vard {
namespace {

// Arguments longer than this are cut to it before scanning, so an error message quotes at most
// this many characters of the argument.
constexpr std::size_t kMaxArgument = 255;
// Settings values are cut to this length after their surrounding quotes are removed.
constexpr std::size_t kMaxSettingsValue = 255;

// Returns the index of the first character that is neither a space nor a tab, or the text's size
// when every character is one of them; other whitespace such as a newline is not skipped.
std::size_t SkipBlanks(const std::string& text) {
    std::size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
    return i;
}

// True when the range [from, to) is non-empty and holds only decimal digits, or only hexadecimal
// digits with hex set; an empty range is false, so "$" or "-" alone is no number.
bool IsDigits(const std::string& text, std::size_t from, std::size_t to, bool hex) {
    if (from >= to) return false;
    for (std::size_t i = from; i < to; ++i) {
        unsigned char c = static_cast<unsigned char>(text[i]);
        if (!(hex ? std::isxdigit(c) : std::isdigit(c))) return false;
    }
    return true;
}

std::string Lower(std::string text) {
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

// Strips every isspace character from both ends, which also removes a carriage return that getline
// leaves on CRLF lines.
std::string Trim(const std::string& text) {
    std::size_t b = 0, e = text.size();
    while (b < e && std::isspace(static_cast<unsigned char>(text[b]))) ++b;
    while (e > b && std::isspace(static_cast<unsigned char>(text[e - 1]))) --e;
    return text.substr(b, e - b);
}

// Reads the leading integer of a settings value; text without one reads 0.
long ProfileInteger(const std::string& text) {
    // Reads an optional sign and then digits up to the first non-digit: "12abc" reads 12, "abc"
    // reads 0, "-7" reads -7.
    std::size_t i = SkipBlanks(text);
    bool negative = false;
    if (i < text.size() && (text[i] == '-' || text[i] == '+')) negative = text[i++] == '-';
    long value = 0;
    while (i < text.size() && std::isdigit(static_cast<unsigned char>(text[i]))) {
        value = value * 10 + (text[i++] - '0');
        // Capping at 32768 lets "-40000" read as -32768, the lowest 16-bit value, and keeps
        // further digits from overflowing long.
        if (value > 32767) value = 32767 + 1;  // saturate; the settings are 16-bit
    }
    return negative ? -value : value;
}

}  // namespace

// Everything after the sign and the optional "$" must be digits, so "12x" and "12 " are refused;
// decimal results lie between -2147483648 and 2147483647.
std::optional<long> ReadOptionInteger(const std::string& text) {
    std::size_t i = SkipBlanks(text);
    bool negative = false;
    if (i < text.size() && (text[i] == '-' || text[i] == '+')) negative = text[i++] == '-';
    bool hex = i < text.size() && text[i] == '$';
    if (hex) ++i;
    if (!IsDigits(text, i, text.size(), hex)) return std::nullopt;
    errno = 0;
    // strtoull reads exactly the digits checked above; ERANGE marks a magnitude beyond what
    // unsigned long long holds.
    unsigned long long magnitude = std::strtoull(text.c_str() + i, nullptr, hex ? 16 : 10);
    if (errno == ERANGE) return std::nullopt;
    if (hex) {
        if (magnitude > 0xFFFFFFFFull) return std::nullopt;
        // Hexadecimal literals name the 32-bit pattern, as $FFFFFFFF = -1;
        // a sign before one stays within 32 bits too (-$80000000 is itself).
        std::uint32_t pattern = static_cast<std::uint32_t>(magnitude);
        // Negation is taken modulo 2^32: -$1 gives 0xFFFFFFFF, which reads back as -1.
        if (negative) pattern = 0u - pattern;
        return static_cast<std::int32_t>(pattern);
    }
    // The negative limit is one larger, so -2147483648 is accepted while 2147483648 is refused.
    if (magnitude > (negative ? 2147483648ull : 2147483647ull)) return std::nullopt;
    long long value = static_cast<long long>(magnitude);
    // Negating in long long keeps the magnitude 2147483648 from overflowing before the result is
    // narrowed.
    return static_cast<long>(negative ? -value : value);
}

// Accepts forms such as "1.", ".5" and "-2.5e-3"; refuses ".", "1e", "1e5x" and any trailing
// blank.
std::optional<double> ReadOptionReal(const std::string& text) {
    std::size_t i = SkipBlanks(text);
    std::size_t start = i;
    if (i < text.size() && (text[i] == '-' || text[i] == '+')) ++i;
    std::size_t digits = 0;
    while (i < text.size() && std::isdigit(static_cast<unsigned char>(text[i]))) ++i, ++digits;
    if (i < text.size() && text[i] == '.') {
        ++i;
        while (i < text.size() && std::isdigit(static_cast<unsigned char>(text[i]))) ++i, ++digits;
    }
    // digits counts both sides of the point, so "." or "-" alone fails here.
    if (digits == 0) return std::nullopt;
    if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
        ++i;
        if (i < text.size() && (text[i] == '-' || text[i] == '+')) ++i;
        // An exponent needs digits, and everything after its sign must be digits, so "1e+" and
        // "1e5x" fail.
        if (!IsDigits(text, i, text.size(), false)) return std::nullopt;
        while (i < text.size() && std::isdigit(static_cast<unsigned char>(text[i]))) ++i;
    }
    // Catches text left after the mantissa, such as "1x" or "1.5 ".
    if (i != text.size()) return std::nullopt;
    // Parsing from start includes the sign, and strtod reads the same characters validated above.
    double value = std::strtod(text.c_str() + start, nullptr);
    // An exponent beyond the double range, such as 1e400, yields infinity and is refused.
    if (!std::isfinite(value)) return std::nullopt;
    return value;
}

// For callers that need no error: "abc" and "0" both give 0.
long ParseOptionInteger(const std::string& text) {
    return ReadOptionInteger(text).value_or(0);
}

double ParseOptionReal(const std::string& text) {
    return ReadOptionReal(text).value_or(0.0);
}

namespace {

// One argument being scanned letter by letter, and what the scan has found.
struct Scan {
    // Holds references to the settings and macro table, which must outlive the scan; the options
    // write straight into them.
    Scan(Settings& s, MacroTable& m) : settings(s), macros(m) {}
    Settings& settings;
    MacroTable& macros;
    std::string argument;
    std::size_t letter = 0;  // position of the letter being handled
    std::string error;       // the first bad argument ends the scan
    // Set by -i and -s; ParseCommandLine uses them to decide whether the given list goes before or
    // after the environment's.
    bool includeGiven = false;
    bool samplesGiven = false;

    // The characters after the letter.
    std::string Rest() const { return argument.substr(letter + 1); }
    // The next step of the scan: `false` ends it.
    bool Fail(const char* what) {
        // The message quotes the argument as cut to kMaxArgument; the options call it with the
        // comma operator to set the error and return kStop in one statement.
        error = std::string("Error: ") + what + " \"" + argument + "\"";
        return false;
    }
};

using Next = common::LetterNext;

// "-dFOO=3" defines FOO as 3 and "-dFOO" defines it with an empty value; everything after the
// first '=' is the value, so "-dA=b=c" defines A as "b=c".
Next DefineOption(Scan& scan) {
    const std::size_t equals = scan.argument.find('=');
    const std::size_t nameEnd = equals == std::string::npos ? scan.argument.size() : equals;
    const std::string name = scan.argument.substr(scan.letter + 1, nameEnd - (scan.letter + 1));
    // A definition without a name would otherwise end the scan unnoticed,
    // and every later argument with it.
    if (name.empty()) return scan.Fail("Macro name expected"), Next::kStop;
    const std::string value =
        equals == std::string::npos ? std::string() : scan.argument.substr(equals + 1);
    DefineMacro(scan.macros, name, value.c_str());
    return Next::kNextArgument;
}

// The rest of the argument is taken whole as the list, so the argument ends here; a later -i
// replaces an earlier one.
Next IncludeOption(Scan& scan) {
    scan.settings.includePath = scan.Rest();
    scan.includeGiven = true;
    return Next::kNextArgument;
}

Next SamplesOption(Scan& scan) {
    scan.settings.samplePath = scan.Rest();
    scan.samplesGiven = true;
    return Next::kNextArgument;
}

// "-m" with nothing after it sets an empty file name.
Next MidiFileOption(Scan& scan) {
    scan.settings.midiFileName = scan.Rest();
    return Next::kNextArgument;
}

// -karaoke and -noclip are exact words; any other text skips the letter.
Next KaraokeOption(Scan& scan) {
    // The comparison runs from the letter to the end of the argument, so "-karaokes" does not
    // match and the scan moves on to the next letter.
    if (scan.argument.compare(scan.letter, std::string::npos, "karaoke") != 0)
        return Next::kNextLetter;
    scan.settings.displayMode = kDisplayKaraoke;
    return Next::kNextArgument;
}

Next NoClipOption(Scan& scan) {
    if (scan.argument.compare(scan.letter, std::string::npos, "noclip") != 0)
        return Next::kNextLetter;
    scan.settings.renderFlags &= static_cast<std::uint16_t>(~kClipOutput);
    return Next::kNextArgument;
}

Next BlockLengthOption(Scan& scan) {
    // "-l512" gives 512; hexadecimal is read too, so "-l$200" is also 512.
    const std::optional<long> length = ReadOptionInteger(scan.Rest());
    if (!length) return scan.Fail("Invalid number"), Next::kStop;
    // A block must hold at least one sample.
    if (*length < 1) return scan.Fail("Invalid block length"), Next::kStop;
    // Values that pass both checks lie between 1 and 2147483647, which fit the 32-bit field.
    scan.settings.blockLength = static_cast<std::int32_t>(*length);
    return Next::kNextArgument;
}

Next QualityOption(Scan& scan) {
    const std::string rest = scan.Rest();
    // -q alone is -q0.
    const std::optional<long> q = rest.empty() ? 0L : ReadOptionInteger(rest);
    if (!q) return scan.Fail("Invalid number"), Next::kStop;
    // This message replaces the quoted-argument form, so it does not name the argument.
    if (*q < 0 || *q > 1) {
        scan.error = "Error: Quality level invalid";
        return Next::kStop;
    }
    // "-q0" clears the high-quality flag and "-q1" leaves renderFlags as they were; either way the
    // quality is no longer chosen automatically.
    if (*q == 0) scan.settings.renderFlags &= static_cast<std::uint16_t>(~kHighQuality);
    scan.settings.autoQuality = false;
    return Next::kNextArgument;
}

Next StartTimeOption(Scan& scan) {
    const std::string rest = scan.Rest();
    // "-t" alone starts at 0; negative times pass the checks.
    const std::optional<double> time = rest.empty() ? 0.0 : ReadOptionReal(rest);
    // A time beyond a 32-bit real is no valid number either.
    if (!time || std::fabs(*time) > FLT_MAX) return scan.Fail("Invalid number"), Next::kStop;
    // After the FLT_MAX check, the conversion to float cannot become infinite.
    scan.settings.startTime = static_cast<float>(*time);
    return Next::kNextArgument;
}

Next EndOption(Scan& scan) {
    const std::string rest = scan.Rest();
    // endGiven is set even when the value is refused below; the scan stops in that case anyway.
    scan.settings.endGiven = true;
    // "-e" alone ends after the song and leaves endSeconds as it was; "-e5" clears endAfterSong
    // and stores 5 seconds.
    scan.settings.endAfterSong = rest.empty();
    if (rest.empty()) return Next::kNextArgument;
    const std::optional<double> seconds = ReadOptionReal(rest);
    if (!seconds) return scan.Fail("Invalid number"), Next::kStop;
    // "-e0" is allowed; "-e-1" fails.
    if (*seconds < 0.0) return scan.Fail("Invalid end time"), Next::kStop;
    scan.settings.endSeconds = *seconds;
    return Next::kNextArgument;
}

Next WavOption(Scan& scan) {
    scan.settings.writeWav = true;
    // The option takes nothing after its letter, so the scan goes on with the letter that follows
    // it.
    return Next::kNextLetter;
}

// Each entry maps an option letter to its handler, whose LetterNext answer says whether to go on
// with the next letter, go on with the next argument, or stop.
constexpr common::LetterOption<Scan> kLetterOptions[] = {
    {'D', DefineOption},      {'E', EndOption},       {'I', IncludeOption}, {'K', KaraokeOption},
    {'L', BlockLengthOption}, {'M', MidiFileOption},  {'N', NoClipOption},  {'Q', QualityOption},
    {'S', SamplesOption},     {'T', StartTimeOption}, {'W', WavOption},
};

// Whole arguments recognised before the letter scan.
struct WordOption {
    const char* word;
    CommandAction action;
};

// These are compared with the whole, uncut argument, character for character, so any other
// spelling falls through to the letter scan.
constexpr WordOption kWordOptions[] = {
    {"-h", CommandAction::kShowUsage},
    {"--help", CommandAction::kShowUsage},
    {"--version", CommandAction::kShowVersion},
};

// "a;b" from "a" and "b", leaving out an empty part.
std::string JoinLists(const std::string& first, const std::string& second) {
    // With one side empty, the other is returned unchanged: ("", "b") gives "b" and ("a", "b")
    // gives "a;b".
    if (first.empty()) return second;
    if (second.empty()) return first;
    return first + ";" + second;
}

}  // namespace

// Arguments are read in order, so options before a bad argument or a help word have already
// changed the settings and macros.
CommandLine ParseCommandLine(const std::vector<std::string>& arguments, Settings& settings,
                             MacroTable& macros, const SearchPathEnvironment& environment) {
    CommandLine result;
    Scan scan(settings, macros);
    bool sourceSeen = false;
    for (const std::string& full : arguments) {
        // A help or version word ends the parse at once: later arguments are neither read nor
        // checked, and no search paths are joined.
        for (const WordOption& word : kWordOptions) {
            if (full == word.word) {
                result.action = word.action;
                return result;
            }
        }
        // This cut copy is what the options see and what error messages quote.
        scan.argument = full.substr(0, kMaxArgument);
        // Only "-" starts an option: "/" begins every absolute path here.
        if (scan.argument.empty() || scan.argument[0] != '-') {
            // A second name would silently replace the first.
            if (sourceSeen) {
                // The loop stops at the second name, and the error is returned below.
                scan.Fail("Second file name");
                break;
            }
            // An empty argument also lands here and counts as the file name.
            settings.sourceFileName = scan.argument;
            sourceSeen = true;
            continue;
        }
        // When the letter scan answers false, no later argument is read; the error the option
        // recorded is returned below.
        if (!common::ScanLetters(scan, kLetterOptions)) break;
    }
    // With an error, action stays kRefuse and no environment lists are joined in.
    if (!scan.error.empty()) {
        result.error = scan.error;
        return result;
    }
    // With file include "A", environment "E" and installed "I": without -i the result is "E;A;I";
    // with "-iX", which replaced "A", it is "X;E;I".
    settings.includePath = scan.includeGiven ? JoinLists(settings.includePath, environment.include)
                                             : JoinLists(environment.include, settings.includePath);
    settings.includePath = JoinLists(settings.includePath, environment.installedInclude);
    settings.samplePath = scan.samplesGiven ? JoinLists(settings.samplePath, environment.samples)
                                            : JoinLists(environment.samples, settings.samplePath);
    // Options alone leave action at kRefuse.
    if (sourceSeen) result.action = CommandAction::kRun;
    return result;
}

std::string UsageText() {
    return "\n"
           "USAGE:  VARD [options] filename [options]\n"
           "\n"
           "-i<dirlist>     Include directories (set VARD_INCLUDE)\n"
           "-s<dirlist>     Sample directories (set VARD_SAMPLES)\n"
           "-m<midifile>    Designate midi file\n"
           "-t<time>        Start song at <time> seconds\n"
           "-noclip         Turn clipping off\n"
           "-karaoke        Set karioke mode\n"
           "-q<quality>     Set quality level (0-1)\n"
           "-l<# bytes>     Set buffer size\n"
           "-d<id>          Define <ident>\n"
           "-d<id>=<value>  Define <ident> to <value>\n"
           "-e<seconds>     End the run after <seconds> (-e alone: 2 s after the song)\n"
           "-w              Write output files as WAV\n"
           "\n";
}

std::string SettingsFileName(const std::string& programPath) {
    // The whole path, however deep the program lies: a cut path would name
    // no file, and the settings beside the program would go unread.
    std::string path = programPath;
    std::size_t slash = path.rfind('/');
    std::size_t nameStart = slash == std::string::npos ? 0 : slash + 1;
    // The dot is searched from the last path component on, so "/opt/a.b/vard" gives
    // "/opt/a.b/vard.INI", and "x/vard.tar.gz" gives "x/vard.INI".
    std::size_t dot = path.find('.', nameStart);
    if (dot != std::string::npos) path.erase(dot);
    return path + ".INI";
}

void ReadSettings(const std::string& fileName, Settings& settings) {
    // These fields are reset before any file is read, so values from an earlier call do not
    // survive; fields not listed here keep what they hold.
    const Settings defaults;
    settings.includePath = defaults.includePath;
    settings.samplePath = defaults.samplePath;
    settings.defaultInDevice = defaults.defaultInDevice;
    settings.defaultOutDevice = defaults.defaultOutDevice;
    settings.midiFileName.clear();
    settings.startTime = defaults.startTime;

    // Only a plain file: opening a named pipe there would wait for a writer.
    if (!common::IsRegularFile(fileName)) return;
    std::ifstream in(fileName, std::ios::binary);
    // A file that cannot be opened leaves the values reset above.
    if (!in) return;
    // The first occurrence of a key in the first matching section wins.
    bool seenInclude = false, seenSamples = false, seenIn = false, seenOut = false;
    std::string section, line;
    while (std::getline(in, line)) {
        line = Trim(line);
        if (line.empty() || line[0] == ';' || line[0] == '#') continue;
        if (line[0] == '[') {
            std::size_t close = line.find(']');
            // "[ Paths ]" becomes "paths"; a header without ']' takes the rest of the line as its
            // name.
            section = Lower(
                Trim(line.substr(1, close == std::string::npos ? std::string::npos : close - 1)));
            continue;
        }
        std::size_t equals = line.find('=');
        // Lines without '=' are skipped.
        if (equals == std::string::npos) continue;
        std::string key = Lower(Trim(line.substr(0, equals)));
        std::string value = Trim(line.substr(equals + 1));
        // Only a pair of quotes around the whole value is removed; a lone quote stays.
        if (value.size() >= 2 && value.front() == '"' && value.back() == '"')
            value = value.substr(1, value.size() - 2);
        value = value.substr(0, kMaxSettingsValue);
        // Keys before any section header have an empty section and match nothing, and unknown keys
        // are ignored.
        if (section == "paths" && key == "include" && !seenInclude) {
            settings.includePath = value;
            seenInclude = true;
        } else if (section == "paths" && key == "samples" && !seenSamples) {
            settings.samplePath = value;
            seenSamples = true;
        } else if (section == "devices" && key == "defaultin" && !seenIn) {
            // ProfileInteger reads only the leading integer, so "2 extra" gives 2 and text without
            // a number gives 0.
            settings.defaultInDevice = static_cast<std::int16_t>(ProfileInteger(value));
            seenIn = true;
        } else if (section == "devices" && key == "defaultout" && !seenOut) {
            settings.defaultOutDevice = static_cast<std::int16_t>(ProfileInteger(value));
            seenOut = true;
        }
    }
}

}  // namespace vard
