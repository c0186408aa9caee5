// Reading module definition files: the tokenizer, the keywords and the
// error lines that stop the run at the first mistake.
#include "korvel/definition_file.h"

#include <cmath>
#include <cstdio>
#include <fstream>
#include <iterator>

#include "common/platform/console.h"
#include "common/platform/files.h"
#include "korvel/file_names.h"
#include "korvel/number_text_p.h"

namespace korvel {

namespace {

// Longer lines are cut to this many characters before comments and tokens are looked at.
constexpr std::size_t kLongestLine = 255;
// Tokens are compared and quoted in errors by their first ten characters; every keyword is
// shorter, so a longer token is always unrecognized.
constexpr std::size_t kKeywordLength = 10;

// Splits the text into lines at CR LF, LF or CR; a last line without a line
// end counts as a line.
std::vector<std::string> SplitLines(std::string_view text) {
    // "a\r\nb\rc\n" gives "a", "b" and "c"; "a\n\nb" gives an empty middle line, which still
    // counts for line numbers; empty text gives no lines.
    std::vector<std::string> lines;
    std::size_t start = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\r' && text[i] != '\n') continue;
        lines.emplace_back(text.substr(start, i - start));
        if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
        start = i + 1;
    }
    if (start < text.size()) lines.emplace_back(text.substr(start));
    return lines;
}

// Binds to the same string the token loop consumes, so Integer and Real take the next token from
// it and Fail reports what is left of the line after the failing token.
class LineReader {
  public:
    LineReader(std::string& line, int lineNumber) : line_(line), lineNumber_(lineNumber) {}

    DefinitionResult Fail(const std::string& message) const {
        DefinitionResult r;
        r.ok = false;
        r.message = "Definition file error: " + message + " at line " + std::to_string(lineNumber_);
        r.rest = line_;
        r.hasRest = true;
        return r;
    }

    bool Integer(int64_t& value) { return ParseInteger(NextToken(line_), value); }
    bool Real(double& value) { return ParseReal(NextToken(line_), value); }

  private:
    std::string& line_;
    int lineNumber_;
};

}  // namespace

// Removes the first token and its separator from line. If a blank follows the start, blanks
// separate and tabs stay inside tokens: "chnl\t3 prog" gives "chnl\t3". Only when no blank remains
// do tabs separate: "\tinst\t3" gives "inst" and leaves "3". An empty or all-blank line gives an
// empty token, which ends the caller's loop.
std::string NextToken(std::string& line) {
    std::size_t start = line.find_first_not_of(' ');
    if (start == std::string::npos) start = line.size();
    char separator = ' ';
    if (line.find(' ', start) == std::string::npos) {
        // Without blanks a tab separates, and leading tabs are skipped too.
        separator = '\t';
        start = line.find_first_not_of('\t', start);
        if (start == std::string::npos) start = line.size();
    }
    const std::size_t end = line.find(separator, start);
    std::string token;
    if (end == std::string::npos) {
        token = line.substr(start);
        line.clear();
    } else {
        token = line.substr(start, end - start);
        line.erase(0, end + 1);
    }
    return token;
}

DefinitionResult ApplyDefinitions(std::string_view text, const ModuleData& module,
                                  Conversion& conversion) {
    int lineNumber = 1;
    for (std::string line : SplitLines(text)) {
        if (line.size() > kLongestLine) line.resize(kLongestLine);
        const std::size_t comment = line.find("//");
        if (comment != std::string::npos) line.resize(comment);

        LineReader reader(line, lineNumber);
        // Both reset on every line: a line describes the instrument it names last, and sametrk
        // affects only its own line.
        int current = 0;
        bool shareTrack = false;
        for (std::string token = NextToken(line); !token.empty(); token = NextToken(line)) {
            const std::string keyword = token.substr(0, kKeywordLength);
            int64_t value = 0;
            if (keyword == "inst") {
                if (!reader.Integer(value)) return reader.Fail("Integer expected");
                // inst 0 is accepted but leaves no instrument current, so any keyword after it
                // fails.
                if (value < 0 || value > module.instrumentCount) return reader.Fail("Range error");
                current = static_cast<int>(value);
                continue;
            }
            if (current == 0) return reader.Fail("Need instrument number");
            InstrumentMapping& m = conversion.mapping[current];
            if (keyword == "chnl" || keyword == "note" || keyword == "prog") {
                if (!reader.Integer(value)) return reader.Fail("Integer expected");
                // chnl takes 0 to 15, note and prog 0 to 127.
                const int64_t highest = keyword == "chnl" ? 15 : 127;
                if (value < 0 || value > highest) return reader.Fail("Range error");
                const uint8_t v = static_cast<uint8_t>(value);
                if (keyword == "chnl") {
                    m.channel = v;
                } else if (keyword == "note") {
                    // note 0 means no fixed note, since AssignResources tests only for nonzero.
                    m.fixedNote = v;
                } else {
                    m.program = v;
                    // Marking the program taken keeps AssignResources from handing it to another
                    // instrument.
                    conversion.programsTaken.set(v);
                }
            } else if (keyword == "transpose") {
                if (!reader.Integer(value)) return reader.Fail("Integer expected");
                if (value < -128 || value > 127) return reader.Fail("Range error");
                m.transpose = static_cast<int8_t>(value);
            } else if (keyword == "voices") {
                if (!reader.Integer(value)) return reader.Fail("Integer expected");
                if (value < 0 || value > 255) return reader.Fail("Range error");
                m.voiceCount = static_cast<uint8_t>(value);
            } else if (keyword == "persist") {
                m.persist = true;
            } else if (keyword == "sametrk") {
                shareTrack = true;
            } else if (keyword == "pan") {
                double pan = 0;
                if (!reader.Real(pan)) return reader.Fail("Real expected");
                // The negated test also rejects NaN, which compares false with everything.
                if (!(std::fabs(pan) <= 1.0)) return reader.Fail("Invalid pan value");
                m.pan = pan;
            } else {
                return reader.Fail("Unrecognized token \"" + keyword + "\"");
            }
        }
        // Only the instrument current at the end of the line gets a track: a new one, or with
        // sametrk the last one made. Lines "inst 1", "inst 2 sametrk", "inst 3" give tracks 1, 1
        // and 2.
        if (current != 0) {
            if (!shareTrack) {
                // Track 0 and 32 described tracks are all a file can ask for.
                if (conversion.lastTrack + 1 >= kMaxTracks) {
                    return reader.Fail("Too many tracks");
                }
                // With kMaxTracks at 33 the highest track a line can get is 32.
                ++conversion.lastTrack;
            }
            InstrumentMapping& m = conversion.mapping[current];
            m.track = static_cast<uint8_t>(conversion.lastTrack);
            // Marked taken so AssignResources avoids the channel; the & 15 keeps the index in
            // range.
            if (m.channel != kNone) conversion.channelsTaken.set(m.channel & 15);
        }
        // Every line counts, empty or comment-only ones too, so error numbers match the file.
        ++lineNumber;
    }
    return {};
}

DefinitionResult ReadDefinitionFile(const std::string& modulePath, const ModuleData& module,
                                    Conversion& conversion, common::Console& console) {
    const PathParts parts = SplitPath(modulePath);
    // The error message names this bare file name even when neither place has it.
    const std::string fileName = parts.base + ".MDF";
    std::string found;
    // The current directory is tried first, then the module's directory.
    if (common::IsRegularFile(fileName)) {
        found = fileName;
    } else if (common::IsRegularFile(parts.directory + fileName)) {
        found = parts.directory + fileName;
    }
    std::ifstream file;
    // Binary mode keeps CR characters, which SplitLines handles itself.
    if (!found.empty()) file.open(found, std::ios::binary);
    if (found.empty() || !file) {
        DefinitionResult r;
        r.ok = false;
        r.message = "Could not find module definition file \"" + fileName + "\".";
        return r;
    }
    console.WriteLine("Reading module definition file");
    const std::string text((std::istreambuf_iterator<char>(file)),
                           std::istreambuf_iterator<char>());
    return ApplyDefinitions(text, module, conversion);
}

}  // namespace korvel
