// Block bodies: capturing the lines up to the matching #enddef, replaying
// them as if they stood in the file, and #repeat with its count.
#include <cstdint>
#include <string>

#include "vard/preprocess/preprocessor_run_p.h"

namespace vard::preprocess {
namespace {

// Also used for decimal digits; ParseCount rejects values of 10 and up when the base is 10.
int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// An optional sign, then decimal digits or "$" and hex digits, and nothing
// else; the value must fit a signed 32-bit integer.
bool ParseCount(std::string_view text, std::int32_t& count) {
    // The magnitude is checked against the limit after every digit, so it never overflows. The
    // limit is one larger for a negative sign, which admits -2147483648. For example, "-$10" gives
    // -16.
    std::size_t pos = 0;
    bool negative = false;
    if (pos < text.size() && (text[pos] == '+' || text[pos] == '-')) {
        negative = text[pos] == '-';
        ++pos;
    }
    int base = 10;
    if (pos < text.size() && text[pos] == '$') {
        base = 16;
        ++pos;
    }
    // Rejects text that is only a sign, only "$", or both, as well as empty text.
    if (pos >= text.size()) return false;
    const std::int64_t limit = negative ? 2147483648LL : 2147483647LL;
    std::int64_t magnitude = 0;
    for (; pos < text.size(); ++pos) {
        const int digit = HexDigit(text[pos]);
        if (digit < 0 || digit >= base) return false;
        magnitude = magnitude * base + digit;
        if (magnitude > limit) return false;
    }
    count = static_cast<std::int32_t>(negative ? -magnitude : magnitude);
    return true;
}

}  // namespace

// Nested #defblock and #repeat raise the depth, so their own #enddef lines are stored in the body.
// Only the outermost #enddef ends the body, and it is not stored. origins, when given, gets one
// entry per stored line.
bool PreprocessorRun::ReadBlockBody(StringList& body, std::vector<LineMap::Index>* origins) {
    int depth = 1;
    std::string line;
    for (;;) {
        if (!ReadGroupLine(line, "#enddef directive missing")) return false;
        if (StartsWith(line, "#defblock") || StartsWith(line, "#repeat")) {
            ++depth;
        } else if (StartsWith(line, "#enddef")) {
            if (--depth == 0) return true;
        }
        body.items.push_back(line);
        if (origins != nullptr) origins->push_back(origin_);
    }
}

bool PreprocessorRun::ReplayBody(const StringList& body,
                                 const std::vector<LineMap::Index>* origins) {
    // An empty body counts as one line, so repeating it still moves the run toward its limit. The
    // count is kept for the whole run.
    replayedLines_ += body.items.empty() ? 1 : body.items.size();
    if (replayedLines_ > limits_.replayedLines) {
        const std::uint64_t limit = limits_.replayedLines;
        return Fail("More than " +
                    (limit % 1'000'000 == 0 ? std::to_string(limit / 1'000'000) + " million"
                                            : std::to_string(limit)) +
                    " lines replayed");
    }
    // The Replay lives on this stack frame. It is pushed for ReadLogicalLine to read from and
    // popped before returning, whether or not processing failed.
    Replay replay;
    replay.lines = &body;
    replay.origins = origins;
    replay.origin = origin_;
    FileContext& file = Current();
    file.replays.push_back(&replay);
    const bool ok = ProcessLines();
    file.replays.pop_back();
    return ok;
}

bool PreprocessorRun::RepeatDirective(std::string_view rest) {
    std::int32_t count = 0;
    if (!ParseCount(rest, count)) return Fail("Expecting integer constant");
    StringList body;
    std::vector<LineMap::Index> origins;
    if (!ReadBlockBody(body, &origins)) return false;
    // The body is always consumed, even for a count of zero or less, so reading goes on after its
    // #enddef.
    if (count <= 0) return true;
    // LeaveNesting is paired with a successful EnterNesting even when a replay fails. The loop
    // stops at the first failure.
    if (!EnterNesting()) return false;
    bool ok = true;
    for (; ok && count > 0; --count) ok = ReplayBody(body, &origins);
    LeaveNesting();
    return ok;
}

}  // namespace vard::preprocess
