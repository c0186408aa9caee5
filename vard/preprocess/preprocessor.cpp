// The run as a whole: its entry point, the table updates that keep replayed
// bodies alive, the nesting guard, output and the error line.
#include "vard/preprocess/preprocessor.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "vard/base/diagnostics.h"
#include "vard/preprocess/line_map.h"
#include "vard/preprocess/preprocessor_run_p.h"

namespace vard {

void Preprocess(std::FILE* source, std::FILE* flat, const Settings& settings, MacroTable& macros,
                common::Console& console, LineMap* map, const PreprocessLimits& limits) {
    LineMap unused;
    preprocess::PreprocessorRun run(flat, settings, macros, console, map != nullptr ? *map : unused,
                                    limits);
    // A flat file that refused a write is the driver's to name.
    if (!run.Run(source) && !run.outputFailed()) {
        throw FatalError::Preprocessor(run.errorMessage(), run.errorLine()).From(run.errorOrigin());
    }
}

namespace preprocess {

PreprocessorRun::PreprocessorRun(std::FILE* flat, const Settings& settings, MacroTable& macros,
                                 common::Console& console, LineMap& map,
                                 const PreprocessLimits& limits)
    : out_(flat),
      settings_(settings),
      macros_(macros),
      console_(console),
      limits_(limits),
      map_(map) {}

PreprocessorRun::~PreprocessorRun() {
    for (StringList* body : retiredBodies_) delete body;
}

bool PreprocessorRun::Run(std::FILE* source) {
    FileContext file;
    file.input = source;
    file.name = settings_.sourceFileName;
    file.mapFile = map_.AddFile(file.name);
    files_.push_back(&file);
    bool ok = ProcessLines();
    // A full disk shows only when the buffer is written out.
    if (ok && std::fflush(out_) != 0) ok = !OutputFailed();
    if (!ok) std::fflush(out_);
    files_.pop_back();
    return ok;
}

void PreprocessorRun::StoreDefinition(std::string_view name, std::string_view value, bool hasValue,
                                      std::unique_ptr<StringList> body,
                                      std::unique_ptr<StringList> parameters) {
    MacroDefinition definition{};
    name_.assign(name);
    definition.key = common::DuplicateText(name_.c_str());
    if (hasValue && !value.empty()) {
        std::string text(value);
        definition.value = common::DuplicateText(text.c_str());
    }
    definition.body = body.release();
    definition.parameters = parameters.release();
    std::size_t index;
    if (macros_.SearchKey(definition.key, index)) {
        RemoveOtherRecords(index);
        DisposeDefinition(macros_[index]);
        macros_.PutRecord(index, definition);
    } else {
        macros_.InsertSorted(definition);
    }
}

void PreprocessorRun::RemoveDefinition(std::size_t index) {
    RemoveOtherRecords(index);
    DisposeDefinition(macros_[index]);
    macros_.DeleteAt(index);
}

// The command line may enter one name several times. The records stand side
// by side; only the one at `index` is kept, so that a redefinition or #undef
// cannot leave an older value behind.
void PreprocessorRun::RemoveOtherRecords(std::size_t& index) {
    const auto sameName = [this](std::size_t a, std::size_t b) {
        return std::strcmp(macros_[a].key, macros_[b].key) == 0;
    };
    while (index > 0 && sameName(index - 1, index)) {
        DisposeDefinition(macros_[index - 1]);
        macros_.DeleteAt(index - 1);
        --index;
    }
    while (index + 1 < macros_.Count() && sameName(index + 1, index)) {
        DisposeDefinition(macros_[index + 1]);
        macros_.DeleteAt(index + 1);
    }
}

void PreprocessorRun::DisposeDefinition(MacroDefinition& definition) {
    if (definition.body != nullptr && std::find(activeBodies_.begin(), activeBodies_.end(),
                                                definition.body) != activeBodies_.end()) {
        retiredBodies_.push_back(definition.body);
        definition.body = nullptr;
    }
    DisposeRecord(definition);
}

void PreprocessorRun::UnpinBody(const StringList* body) {
    auto last = std::find(activeBodies_.rbegin(), activeBodies_.rend(), body);
    if (last != activeBodies_.rend()) activeBodies_.erase(std::next(last).base());
    if (std::find(activeBodies_.begin(), activeBodies_.end(), body) != activeBodies_.end()) return;
    auto retired = std::find(retiredBodies_.begin(), retiredBodies_.end(), body);
    if (retired != retiredBodies_.end()) {
        delete *retired;
        retiredBodies_.erase(retired);
    }
}

bool PreprocessorRun::EnterNesting() {
    if (nesting_ >= kMaxNesting) return Fail("Macros or blocks nested too deeply");
    ++nesting_;
    return true;
}

namespace {

// "256 MiB", or the count of bytes of a limit that is no whole number of MiB.
std::string FlatLimitText(std::uint64_t bytes) {
    if (bytes % (1u << 20) == 0) return std::to_string(bytes >> 20) + " MiB";
    return std::to_string(bytes) + " bytes";
}

}  // namespace

bool PreprocessorRun::FlatFileTooLarge() {
    if (flatBytes_ <= limits_.flatBytes) return false;
    Fail("Flat file larger than " + FlatLimitText(limits_.flatBytes));
    return true;
}

void PreprocessorRun::Write(std::string_view text) {
    if (text.empty() || failed_) return;
    flatBytes_ += text.size();
    if (FlatFileTooLarge()) return;
    // A flat-file line belongs to the line whose text starts it.
    if (atFlatLineStart_) {
        map_.AppendFlatLine(origin_);
        atFlatLineStart_ = false;
    }
    std::fwrite(text.data(), 1, text.size(), out_);
}

void PreprocessorRun::WriteLineEnd() {
    if (failed_) return;
    flatBytes_ += 2;
    if (FlatFileTooLarge()) return;
    std::fwrite("\r\n", 1, 2, out_);
    atFlatLineStart_ = true;
}

// The driver names the flat file in its message; the run only stops.
bool PreprocessorRun::OutputFailed() {
    if (std::ferror(out_) == 0) return false;
    failed_ = true;
    outputFailed_ = true;
    return true;
}

bool PreprocessorRun::Fail(const std::string& message) {
    if (failed_) return false;
    failed_ = true;
    errorLine_ = files_.empty() ? 0 : Current().lineCount;
    errorMessage_ = message;
    if (errorLine_ > 0 && !Current().name.empty()) {
        std::string text = Current().lastText;
        while (!text.empty() && IsBlank(text.back())) text.pop_back();
        errorOrigin_ = Current().name + ":" + std::to_string(errorLine_) + ": " + text;
    }
    return false;
}

}  // namespace preprocess
}  // namespace vard
