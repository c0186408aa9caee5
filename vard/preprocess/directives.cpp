// Lines and directives: each logical line is either a directive, carried out
// here (definitions, includes, conditionals and the block directives), or
// text handed to macro expansion. Directive lines are never written out.
#include <sys/stat.h>

#include <cstdio>
#include <memory>
#include <string>

#include "common/platform/console.h"
#include "common/platform/find_file.h"
#include "common/platform/run_files.h"
#include "vard/preprocess/preprocessor_run_p.h"

namespace vard::preprocess {
namespace {

// The text up to the first blank or tab.
std::string_view FirstWord(std::string_view text) {
    std::size_t end = 0;
    while (end < text.size() && !IsBlank(text[end])) ++end;
    return text.substr(0, end);
}

std::string_view SkipBlanks(std::string_view text) {
    std::size_t start = 0;
    while (start < text.size() && IsBlank(text[start])) ++start;
    return text.substr(start);
}

// The deleter lets the include stream close on every return path of IncludeDirective.
struct FileCloser {
    void operator()(std::FILE* f) const { std::fclose(f); }
};

// True when both streams are open on the same file. Reading the flat file
// while appending to it would feed every line back in without end.
bool SameFile(std::FILE* a, std::FILE* b) {
    struct stat first;
    struct stat second;
    // When either fstat fails, the files are taken to be different and the include goes ahead.
    if (fstat(fileno(a), &first) != 0 || fstat(fileno(b), &second) != 0) return false;
    return first.st_dev == second.st_dev && first.st_ino == second.st_ino;
}

}  // namespace

// Reads from the current file, or from its innermost replay, until that source ends. Includes and
// replays call this again, and each nested call returns at the end of its own source.
bool PreprocessorRun::ProcessLines() {
    std::string line;
    for (;;) {
        switch (ReadLogicalLine(line)) {
            case LineResult::kFailed:
                return false;
            case LineResult::kEnd:
                return true;
            case LineResult::kLine:
                if (!ProcessLine(line)) return false;
                break;
        }
    }
}

bool PreprocessorRun::ProcessLine(std::string_view line) {
    // Empty lines are dropped; the reader has already removed leading blanks and comments.
    if (line.empty()) return true;
    if (line[0] == '#') return HandleDirective(line);
    bool wroteTail = false;
    if (!ExpandText(line, wroteTail)) return false;
    // A line end is written only when expansion wrote trailing text. The result also reports
    // earlier failures and output errors.
    if (wroteTail) WriteLineEnd();
    return !failed_ && !OutputFailed();
}

bool PreprocessorRun::HandleDirective(std::string_view line) {
    const std::string_view word = FirstWord(line.substr(1));
    // A lone "#", or "#" followed by a blank, is ignored.
    if (word.empty()) return true;
    const std::string_view rest = SkipBlanks(line.substr(1 + word.size()));

    if (word == "define") return DefineDirective(std::string(rest), false);
    if (word == "defblock") return DefineDirective(std::string(rest), true);
    if (word == "undef") return UndefDirective(rest);
    // An #include with nothing after it is ignored.
    if (word == "include") return rest.empty() || IncludeDirective(std::string(rest));
    if (word == "repeat") return RepeatDirective(rest);
    if (word == "ifdef" || word == "ifndef") {
        const std::string_view name = FirstWord(rest);
        if (name.empty()) return Fail("Macro name expected after #" + std::string(word));
        // The name is copied into name_ so that SearchKey gets a null-terminated key.
        name_.assign(name);
        std::size_t index;
        const bool defined = macros_.SearchKey(name_.c_str(), index);
        return RunConditional(word == "ifdef" ? defined : !defined);
    }
    if (word == "enddef") return Fail("Unmatched #enddef directive");
    if (word == "pragma") return true;
    return Fail("Unknown preprocessor directive \"#" + std::string(word) + "\"");
}

bool PreprocessorRun::DefineDirective(std::string rest, bool block) {
    const char* directive = block ? "#defblock" : "#define";
    if (rest.empty()) return Fail(std::string("Macro name expected after ") + directive);
    std::unique_ptr<StringList> parameters;
    if (!ParseParameterList(rest, parameters)) return false;
    const std::string_view shortened(rest);
    // The name and value are taken from rest only after ParseParameterList has handled it.
    const std::string_view name = FirstWord(shortened);
    if (name.empty()) return Fail(std::string("Macro name expected after ") + directive);
    const std::string_view value = SkipBlanks(shortened.substr(name.size()));
    if (!block) {
        StoreDefinition(name, value, true, nullptr, std::move(parameters));
        return true;
    }
    // For #defblock, the lines up to the matching #enddef become the body, and the stored value is
    // empty.
    auto body = std::make_unique<StringList>();
    if (!ReadBlockBody(*body)) return false;
    StoreDefinition(name, {}, false, std::move(body), std::move(parameters));
    return true;
}

bool PreprocessorRun::UndefDirective(std::string_view rest) {
    const std::string_view name = FirstWord(rest);
    if (name.empty()) return Fail("Macro name expected after #undef");
    name_.assign(name);
    std::size_t index;
    // Undefining a name that is not defined is not an error.
    if (macros_.SearchKey(name_.c_str(), index)) RemoveDefinition(index);
    return true;
}

bool PreprocessorRun::IncludeDirective(const std::string& name) {
    console_.EndLine();
    console_.WriteLine(name);
    // The depth is checked before the file is searched for or opened.
    if (static_cast<int>(files_.size()) > kMaxIncludeDepth) {
        return Fail("Include files nested too deeply");
    }
    const std::string found = common::FindFile(name, settings_.includePath);
    std::unique_ptr<std::FILE, FileCloser> stream;
    if (!found.empty()) stream.reset(std::fopen(found.c_str(), "rb"));
    if (!stream) return Fail("Could not open include file \"" + name + "\"");
    // The file is recorded among the run's inputs only when its identity can be found.
    if (const auto file = common::IdentityOf(fileno(stream.get())))
        common::TheRunFiles().AddInput(*file);
    if (SameFile(stream.get(), out_))
        return Fail("Cannot include the output file \"" + name + "\"");

    // The FileContext lives on this frame. ProcessLines reads it until its end, and then it is
    // popped before the stream closes.
    FileContext file;
    file.input = stream.get();
    file.name = found;
    file.mapFile = map_.AddFile(found);
    files_.push_back(&file);
    const bool ok = ProcessLines();
    files_.pop_back();
    return ok;
}

// Reads lines until the matching #endif. Every line starting with "#if", #ifdef and #ifndef
// included, raises the depth. #else flips the branch only at depth 1. For example, after a false
// #ifdef, the lines after its #else are processed.
bool PreprocessorRun::RunConditional(bool active) {
    int depth = 1;
    std::string line;
    for (;;) {
        if (!ReadGroupLine(line, "#endif directive missing")) return false;
        // Nested conditionals only move the depth; the outermost one decides.
        if (StartsWith(line, "#endif")) {
            if (--depth == 0) return true;
        } else if (StartsWith(line, "#if")) {
            ++depth;
        } else if (StartsWith(line, "#else")) {
            if (depth == 1) active = !active;
        } else if (active) {
            // Lines in an active branch go through ProcessLine, so directives such as #define or
            // #include in them take effect.
            if (!ProcessLine(line)) return false;
        }
    }
}

}  // namespace vard::preprocess
