// The state of one preprocessing run, shared by the files of this folder:
// line reading, directives, macro expansion and block bodies. Every step
// answers false once the run has failed; Fail records the one error.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "vard/base/macro_table.h"
#include "vard/base/settings.h"
#include "vard/preprocess/line_map.h"
#include "vard/preprocess/preprocessor.h"

namespace common {
class Console;
}  // namespace common

namespace vard {}

namespace vard::preprocess {

// Deeper nesting of macro values, block replays and #repeat bodies than this
// is taken for a replacement that never ends.
constexpr int kMaxNesting = 200;
// Include files open at once; a cycle of includes stops here.
constexpr int kMaxIncludeDepth = 32;
// Characters of one source line after its leading blanks.
constexpr std::size_t kMaxLineLength = 254;

// Stored lines handed out one by one, as if they stood in the file.
struct Replay {
    const StringList* lines = nullptr;
    std::size_t next = 0;
    // Where each line came from (a #repeat body), or one origin for them all
    // (a block macro: the line that used it).
    const std::vector<LineMap::Index>* origins = nullptr;
    LineMap::Index origin = 0;
};

// One file being read: its stream, its own line count and the bodies being
// replayed inside it (the innermost one supplies the next line).
struct FileContext {
    std::FILE* input = nullptr;
    long lineCount = 0;  // physical line number of the line read last
    long nextLine = 1;   // physical line number of the next byte
    bool afterCarriageReturn = false;
    std::vector<Replay*> replays;
    std::string name;      // as error messages show it
    std::string lastText;  // the physical line read last
    LineMap::Index mapFile = 0;
};

enum class LineResult { kLine, kEnd, kFailed };

class PreprocessorRun {
  public:
    PreprocessorRun(std::FILE* flat, const Settings& settings, MacroTable& macros,
                    common::Console& console, LineMap& map, const PreprocessLimits& limits);
    ~PreprocessorRun();
    PreprocessorRun(const PreprocessorRun&) = delete;
    PreprocessorRun& operator=(const PreprocessorRun&) = delete;

    bool Run(std::FILE* source);

    // line_reader.cpp
    bool ReadSourceLine(FileContext& file, std::string& line, bool& got);
    LineResult ReadLogicalLine(std::string& line);
    // The next line of a group that must end in its file; the end of the
    // file fails with `missing`.
    bool ReadGroupLine(std::string& line, const char* missing);

    // directives.cpp
    bool ProcessLines();
    bool ProcessLine(std::string_view line);
    bool HandleDirective(std::string_view line);
    bool DefineDirective(std::string rest, bool block);
    bool UndefDirective(std::string_view rest);
    bool IncludeDirective(const std::string& name);
    bool RunConditional(bool active);

    // macro_expansion.cpp
    bool ExpandText(std::string_view text, bool& wroteTail);
    bool ParseParameterList(std::string& rest, std::unique_ptr<StringList>& parameters);
    bool BindArguments(std::string_view text, std::size_t nameEnd,
                       const std::vector<std::string>& parameters, std::size_t& callEnd);

    // block_bodies.cpp
    // `origins`, when given, receives where each stored line came from.
    bool ReadBlockBody(StringList& body, std::vector<LineMap::Index>* origins = nullptr);
    bool ReplayBody(const StringList& body, const std::vector<LineMap::Index>* origins);
    bool RepeatDirective(std::string_view rest);

    // Stores a definition, replacing one of the same name.
    void StoreDefinition(std::string_view name, std::string_view value, bool hasValue,
                         std::unique_ptr<StringList> body, std::unique_ptr<StringList> parameters);
    void RemoveDefinition(std::size_t index);

    // Bodies being replayed must outlive a redefinition of their macro.
    void PinBody(const StringList* body) { activeBodies_.push_back(body); }
    void UnpinBody(const StringList* body);

    bool EnterNesting();
    void LeaveNesting() { --nesting_; }

    void Write(std::string_view text);
    // Fails the run once the flat file has passed its limit.
    bool FlatFileTooLarge();
    void WriteLineEnd();
    // The line whose text is being processed.
    LineMap::Index Origin() const { return origin_; }
    // Records the first error with the line it was found in, and answers false.
    bool Fail(const std::string& message);
    const std::string& errorMessage() const { return errorMessage_; }
    long errorLine() const { return errorLine_; }
    const std::string& errorOrigin() const { return errorOrigin_; }
    // True (and the run failed, without a message) once the output refused
    // a write.
    bool OutputFailed();
    bool outputFailed() const { return outputFailed_; }
    FileContext& Current() { return *files_.back(); }

    MacroTable& Macros() { return macros_; }

  private:
    void DisposeDefinition(MacroDefinition& definition);
    void RemoveOtherRecords(std::size_t& index);

    std::FILE* out_;
    const Settings& settings_;
    MacroTable& macros_;
    common::Console& console_;
    std::vector<FileContext*> files_;
    std::vector<const StringList*> activeBodies_;
    std::vector<StringList*> retiredBodies_;
    std::string name_;  // scratch for table look-ups
    int nesting_ = 0;
    bool failed_ = false;
    PreprocessLimits limits_;
    std::uint64_t flatBytes_ = 0;
    std::uint64_t replayedLines_ = 0;
    bool outputFailed_ = false;
    std::string errorMessage_;
    long errorLine_ = 0;
    std::string errorOrigin_;
    LineMap& map_;
    LineMap::Index origin_ = 0;
    bool atFlatLineStart_ = true;
};

// Helpers shared by the directive and macro files.
inline bool IsBlank(char c) {
    return c == ' ' || c == '\t';
}
inline bool StartsWith(std::string_view text, std::string_view prefix) {
    return text.substr(0, prefix.size()) == prefix;
}

}  // namespace vard::preprocess
