// The command line, the settings file and the usage text. Option letters are
// compared without regard to case; invalid numbers read as 0.
#include "vard/driver/command_line.h"

#include <cctype>
#include <cerrno>
#include <cfloat>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <fstream>

#include "common/platform/console.h"
#include "common/platform/files.h"

namespace vard {
namespace {

constexpr std::size_t kMaxArgument = 255;
constexpr std::size_t kMaxSettingsValue = 255;

std::size_t SkipBlanks(const std::string& text) {
    std::size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
    return i;
}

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

std::string Trim(const std::string& text) {
    std::size_t b = 0, e = text.size();
    while (b < e && std::isspace(static_cast<unsigned char>(text[b]))) ++b;
    while (e > b && std::isspace(static_cast<unsigned char>(text[e - 1]))) --e;
    return text.substr(b, e - b);
}

// Reads the leading integer of a settings value; text without one reads 0.
long ProfileInteger(const std::string& text) {
    std::size_t i = SkipBlanks(text);
    bool negative = false;
    if (i < text.size() && (text[i] == '-' || text[i] == '+')) negative = text[i++] == '-';
    long value = 0;
    while (i < text.size() && std::isdigit(static_cast<unsigned char>(text[i]))) {
        value = value * 10 + (text[i++] - '0');
        if (value > 32767) value = 32767 + 1;  // saturate; the settings are 16-bit
    }
    return negative ? -value : value;
}

}  // namespace

long ParseOptionInteger(const std::string& text) {
    std::size_t i = SkipBlanks(text);
    bool negative = false;
    if (i < text.size() && (text[i] == '-' || text[i] == '+')) negative = text[i++] == '-';
    bool hex = i < text.size() && text[i] == '$';
    if (hex) ++i;
    if (!IsDigits(text, i, text.size(), hex)) return 0;
    errno = 0;
    unsigned long long magnitude = std::strtoull(text.c_str() + i, nullptr, hex ? 16 : 10);
    if (errno == ERANGE) return 0;
    if (hex) {
        if (magnitude > 0xFFFFFFFFull) return 0;
        // Hexadecimal literals name the 32-bit pattern, as $FFFFFFFF = -1;
        // a sign before one stays within 32 bits too (-$80000000 is itself).
        std::uint32_t pattern = static_cast<std::uint32_t>(magnitude);
        if (negative) pattern = 0u - pattern;
        return static_cast<std::int32_t>(pattern);
    }
    if (magnitude > (negative ? 2147483648ull : 2147483647ull)) return 0;
    long long value = static_cast<long long>(magnitude);
    return static_cast<long>(negative ? -value : value);
}

double ParseOptionReal(const std::string& text) {
    std::size_t i = SkipBlanks(text);
    std::size_t start = i;
    if (i < text.size() && (text[i] == '-' || text[i] == '+')) ++i;
    std::size_t digits = 0;
    while (i < text.size() && std::isdigit(static_cast<unsigned char>(text[i]))) ++i, ++digits;
    if (i < text.size() && text[i] == '.') {
        ++i;
        while (i < text.size() && std::isdigit(static_cast<unsigned char>(text[i]))) ++i, ++digits;
    }
    if (digits == 0) return 0.0;
    if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
        ++i;
        if (i < text.size() && (text[i] == '-' || text[i] == '+')) ++i;
        if (!IsDigits(text, i, text.size(), false)) return 0.0;
        while (i < text.size() && std::isdigit(static_cast<unsigned char>(text[i]))) ++i;
    }
    if (i != text.size()) return 0.0;
    double value = std::strtod(text.c_str() + start, nullptr);
    return std::isfinite(value) ? value : 0.0;
}

bool ParseCommandLine(const std::vector<std::string>& arguments, Settings& settings,
                      MacroTable& macros) {
    bool result = false;
    for (const std::string& full : arguments) {
        const std::string arg = full.substr(0, kMaxArgument);
        // Only "-" starts an option: "/" begins every absolute path here.
        if (arg.empty() || arg[0] != '-') {
            settings.sourceFileName = arg;
            result = true;
            continue;
        }
        std::size_t pos = 1;
        bool nextArgument = false;
        while (!nextArgument && pos < arg.size()) {
            const char letter =
                static_cast<char>(std::toupper(static_cast<unsigned char>(arg[pos])));
            const std::string rest = arg.substr(pos + 1);
            switch (letter) {
                case 'D': {
                    std::size_t equals = arg.find('=');
                    std::size_t nameEnd = equals == std::string::npos ? arg.size() : equals;
                    std::string name = arg.substr(pos + 1, nameEnd - (pos + 1));
                    if (name.empty()) return result;
                    std::string value =
                        equals == std::string::npos ? std::string() : arg.substr(equals + 1);
                    DefineMacro(macros, name, value.c_str());
                    nextArgument = true;
                    break;
                }
                case 'I':
                    settings.includePath = rest;
                    nextArgument = true;
                    break;
                case 'K':
                    if (arg.compare(pos, std::string::npos, "karaoke") == 0) {
                        settings.displayMode = kDisplayKaraoke;
                        nextArgument = true;
                    } else {
                        ++pos;
                    }
                    break;
                case 'L': {
                    long length = ParseOptionInteger(rest);
                    // A block must hold at least one sample.
                    if (length < 1) return false;
                    settings.blockLength = static_cast<std::int32_t>(length);
                    nextArgument = true;
                    break;
                }
                case 'M':
                    settings.midiFileName = rest;
                    nextArgument = true;
                    break;
                case 'N':
                    if (arg.compare(pos, std::string::npos, "noclip") == 0) {
                        settings.renderFlags &= static_cast<std::uint16_t>(~kClipOutput);
                        nextArgument = true;
                    } else {
                        ++pos;
                    }
                    break;
                case 'Q': {
                    long q = ParseOptionInteger(rest);
                    if (q < 0 || q > 1) {
                        common::TheConsole().WriteErrorLine("Error: Quality level invalid");
                        return false;
                    }
                    if (q == 0) settings.renderFlags &= static_cast<std::uint16_t>(~kHighQuality);
                    settings.autoQuality = false;
                    nextArgument = true;
                    break;
                }
                case 'S':
                    settings.samplePath = rest;
                    nextArgument = true;
                    break;
                case 'T': {
                    // A time beyond a 32-bit real is no valid number either.
                    const double time = ParseOptionReal(rest);
                    settings.startTime =
                        std::fabs(time) <= FLT_MAX ? static_cast<float>(time) : 0.0f;
                    nextArgument = true;
                    break;
                }
                case 'E':
                    settings.endGiven = true;
                    settings.endAfterSong = rest.empty();
                    if (!rest.empty()) {
                        settings.endSeconds = ParseOptionReal(rest);
                        if (settings.endSeconds < 0.0) return false;
                    }
                    nextArgument = true;
                    break;
                case 'W':
                    settings.writeWav = true;
                    nextArgument = true;
                    break;
                default:
                    return false;
            }
        }
    }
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
    std::size_t dot = path.find('.', nameStart);
    if (dot != std::string::npos) path.erase(dot);
    return path + ".INI";
}

void ReadSettings(const std::string& fileName, Settings& settings) {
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
    if (!in) return;
    // The first occurrence of a key in the first matching section wins.
    bool seenInclude = false, seenSamples = false, seenIn = false, seenOut = false;
    std::string section, line;
    while (std::getline(in, line)) {
        line = Trim(line);
        if (line.empty() || line[0] == ';' || line[0] == '#') continue;
        if (line[0] == '[') {
            std::size_t close = line.find(']');
            section = Lower(
                Trim(line.substr(1, close == std::string::npos ? std::string::npos : close - 1)));
            continue;
        }
        std::size_t equals = line.find('=');
        if (equals == std::string::npos) continue;
        std::string key = Lower(Trim(line.substr(0, equals)));
        std::string value = Trim(line.substr(equals + 1));
        if (value.size() >= 2 && value.front() == '"' && value.back() == '"')
            value = value.substr(1, value.size() - 2);
        value = value.substr(0, kMaxSettingsValue);
        if (section == "paths" && key == "include" && !seenInclude) {
            settings.includePath = value;
            seenInclude = true;
        } else if (section == "paths" && key == "samples" && !seenSamples) {
            settings.samplePath = value;
            seenSamples = true;
        } else if (section == "devices" && key == "defaultin" && !seenIn) {
            settings.defaultInDevice = static_cast<std::int16_t>(ProfileInteger(value));
            seenIn = true;
        } else if (section == "devices" && key == "defaultout" && !seenOut) {
            settings.defaultOutDevice = static_cast<std::int16_t>(ProfileInteger(value));
            seenOut = true;
        }
    }
}

}  // namespace vard
