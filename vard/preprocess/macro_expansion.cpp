// Replacing macro names in text lines: identifier scanning, plain values
// (expanded again where they are inserted), calls of macros with parameters,
// whose arguments become ordinary macros, and block macros named in text.
#include <memory>
#include <string>
#include <vector>

#include "vard/preprocess/preprocessor_run_p.h"

namespace vard::preprocess {
namespace {

// '@' counts as a letter here, so a name such as @x is looked up like any other name.
bool IsIdentifierStart(char c) {
    return c == '@' || c == '_' || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

bool IsIdentifierChar(char c) {
    return IsIdentifierStart(c) || (c >= '0' && c <= '9');
}

// The next identifier at or after `from`, passing over quoted text and the
// digits of numbers. False when there is none.
bool FindIdentifier(std::string_view text, std::size_t from, std::size_t& begin, std::size_t& end) {
    std::size_t i = from;
    while (i < text.size()) {
        const char c = text[i];
        if (c == '"') {
            const std::size_t close = text.find('"', i + 1);
            // A quote without its closing partner ends the search, so everything from the quote on
            // is written out unchanged as the tail of ExpandText.
            if (close == std::string_view::npos) return false;
            i = close + 1;
        } else if (IsIdentifierStart(c)) {
            begin = i;
            while (i < text.size() && IsIdentifierChar(text[i])) ++i;
            end = i;
            return true;
        } else {
            // Any other character, digits included, is passed over on its own; only a letter, '_'
            // or '@' begins a name.
            ++i;
        }
    }
    return false;
}

std::size_t SkipBlanksFrom(std::string_view text, std::size_t pos) {
    while (pos < text.size() && IsBlank(text[pos])) ++pos;
    return pos;
}

// Holds the nesting level for the lifetime of one nested expansion.
class NestingLevel {
  public:
    // EnterNesting fails the run once kMaxNesting levels are in use; entered_ records whether this
    // object must give a level back.
    explicit NestingLevel(PreprocessorRun& run) : run_(run), entered_(run.EnterNesting()) {}
    ~NestingLevel() {
        // Only a level that was actually entered is left again, so a refused entry leaves nesting_
        // unchanged.
        if (entered_) run_.LeaveNesting();
    }
    NestingLevel(const NestingLevel&) = delete;
    NestingLevel& operator=(const NestingLevel&) = delete;
    bool Entered() const { return entered_; }

  private:
    PreprocessorRun& run_;
    bool entered_;
};

// Keeps a block body alive while it is replayed.
class BodyPin {
  public:
    // A null body, as with a plain or parameter macro, is not pinned.
    BodyPin(PreprocessorRun& run, const StringList* body) : run_(run), body_(body) {
        if (body_ != nullptr) run_.PinBody(body_);
    }
    ~BodyPin() {
        // Releasing the last pin of a body whose macro was redefined in the meantime deletes that
        // body.
        if (body_ != nullptr) run_.UnpinBody(body_);
    }
    BodyPin(const BodyPin&) = delete;
    BodyPin& operator=(const BodyPin&) = delete;

  private:
    PreprocessorRun& run_;
    const StringList* body_;
};

}  // namespace

bool PreprocessorRun::ExpandText(std::string_view text, bool& wroteTail) {
    std::size_t outputStart = 0;
    std::size_t scan = 0;
    std::size_t begin, end;
    // Worked example: in "X+Y", with X defined as "1" and Y unknown, X is replaced by the
    // expansion of "1" and scanning resumes at 1. Y is passed over, and the loop ends with "+Y"
    // still unwritten, so it goes out as the tail.
    while (FindIdentifier(text, scan, begin, end)) {
        name_.assign(text.substr(begin, end - begin));
        std::size_t index;
        if (!macros_.SearchKey(name_.c_str(), index)) {
            // An unknown name stays in the pending text from outputStart on; only scan moves past
            // it.
            scan = end;
            continue;
        }
        // Binding arguments may replace this very definition, so what the
        // expansion needs is taken now.
        const MacroDefinition& found = macros_[index];
        const StringList* body = found.body;
        // A body wins over a value. A null value becomes empty, which writes nothing.
        const std::string value = (body == nullptr && found.value != nullptr) ? found.value : "";
        std::vector<std::string> parameters;
        if (found.parameters != nullptr) parameters = found.parameters->items;
        const bool hasParameters = found.parameters != nullptr;
        // The pin lasts until this iteration ends. It covers argument binding and the replay, and
        // either of them may redefine the macro.
        BodyPin pin(*this, body);

        // The text since the previous replacement, up to the name, goes out first so that the
        // output keeps source order.
        Write(text.substr(outputStart, begin - outputStart));
        if (failed_) return false;
        std::size_t callEnd = end;
        // Each argument is stored as a macro named after its parameter, and nothing here removes
        // those macros after the call.
        if (hasParameters && !BindArguments(text, end, parameters, callEnd)) return false;

        // Each value expansion or body replay goes one level deeper, so a macro whose value names
        // itself fails at kMaxNesting instead of recursing forever.
        NestingLevel level(*this);
        if (!level.Entered()) return false;
        if (body != nullptr) {
            // Every line of the body comes from the line that used the macro.
            const LineMap::Index user = Origin();
            if (!ReplayBody(*body, nullptr)) return false;
            // The replay moves origin_ to its own lines; restoring it maps the rest of the using
            // line back to that line.
            origin_ = user;
        } else if (!value.empty()) {
            bool innerTail;
            // The value is expanded again by recursion, which writes straight to the output, so
            // macros named inside the value are replaced too.
            if (!ExpandText(value, innerTail) || failed_) return false;
        }
        // Scanning resumes after the name or after its closing bracket, so the inserted text is
        // never rescanned at this level.
        outputStart = scan = callEnd;
    }
    const std::string_view tail = text.substr(outputStart);
    Write(tail);
    wroteTail = !tail.empty();
    return !failed_;
}

bool PreprocessorRun::ParseParameterList(std::string& rest,
                                         std::unique_ptr<StringList>& parameters) {
    parameters.reset();
    const std::size_t open = rest.find('(');
    // When rest has no '(' at all, the macro has no parameters and rest is left as it is.
    if (open == std::string::npos) return true;
    std::unique_ptr<StringList> list;
    std::size_t pos = open + 1;
    for (;;) {
        pos = SkipBlanksFrom(rest, pos);
        // An empty list "()" leaves list null, so the macro is stored as one without parameters.
        if (pos < rest.size() && rest[pos] == ')') break;
        std::size_t begin, end;
        // Reaching the end of rest while an identifier is expected, as when the ')' is missing,
        // fails here.
        if (!FindIdentifier(rest, pos, begin, end)) return Fail("Identifier expected");
        if (!list) list = std::make_unique<StringList>();
        list->items.emplace_back(rest, begin, end - begin);
        pos = SkipBlanksFrom(rest, end);
        if (pos < rest.size() && rest[pos] == ')') break;
        if (pos < rest.size() && rest[pos] == ',') {
            ++pos;
            continue;
        }
        return Fail("Error");
    }
    // Worked example: rest "F (a, b) x+y" has open at 2 and stops with pos 7 at ')'. Six
    // characters are erased, leaving "F  x+y", with a and b as the parameters.
    rest.erase(open, pos + 1 - open);
    parameters = std::move(list);
    return true;
}

bool PreprocessorRun::BindArguments(std::string_view text, std::size_t nameEnd,
                                    const std::vector<std::string>& parameters,
                                    std::size_t& callEnd) {
    // The '(' must follow the name directly; a blank between them is an error.
    if (nameEnd >= text.size() || text[nameEnd] != '(') {
        return Fail("\"(\" expected for macro arguments");
    }
    std::size_t pos = nameEnd + 1;
    for (const std::string& parameter : parameters) {
        pos = SkipBlanksFrom(text, pos);
        const std::size_t start = pos;
        // Round and square brackets share one depth count, so a comma inside either kind belongs
        // to the argument.
        int depth = 1;
        for (;;) {
            if (pos >= text.size()) return Fail("No closing quote");
            const char c = text[pos];
            if (c == '(' || c == '[') {
                ++depth;
            } else if (c == ')' || c == ']') {
                // The bracket that closes the call also ends the current argument.
                if (--depth == 0) break;
            } else if (c == ',' && depth == 1) {
                break;
            }
            ++pos;
        }
        // Leading blanks were skipped, but trailing ones are kept. An empty argument is stored
        // without a value.
        StoreDefinition(parameter, text.substr(start, pos - start), true, nullptr, nullptr);
        ++pos;
    }
    // Worked example: "F(a, (b,c))" with two parameters binds "a" (the comma is at 3), then
    // "(b,c)" (depth returns to 0 at 10), so callEnd is 11, just past the call.
    callEnd = pos;
    return true;
}

}  // namespace vard::preprocess
