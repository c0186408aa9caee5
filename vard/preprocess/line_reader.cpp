// Reading the lines of a file: physical lines with their leading blanks
// dropped, then logical lines with block and line comments removed. Lines of
// a body being replayed come from the body instead of the file.
#include <string>

#include "vard/preprocess/preprocessor_run_p.h"

namespace vard::preprocess {

bool PreprocessorRun::ReadSourceLine(FileContext& file, std::string& line, bool& got) {
    got = false;
    int c;
    // Line ends and leading white space are passed over; the count follows
    // the editor's view, so a CR LF pair is one line end and blank lines count.
    for (;;) {
        c = std::getc(file.input);
        if (c == EOF) {
            if (std::ferror(file.input)) return Fail("Error reading source file");
            return true;
        }
        if (c == '\r') {
            ++file.nextLine;
            file.afterCarriageReturn = true;
            continue;
        }
        if (c == '\n') {
            if (!file.afterCarriageReturn) ++file.nextLine;
            file.afterCarriageReturn = false;
            continue;
        }
        file.afterCarriageReturn = false;
        if (c != ' ' && c != '\t') break;
    }
    file.lineCount = file.nextLine;
    got = true;
    std::size_t stored = 0;
    for (;;) {
        if (c == EOF) {
            if (std::ferror(file.input)) return Fail("Error reading source file");
            return true;
        }
        if (c == 0) return true;
        if (c == '\r') {
            ++file.nextLine;
            file.afterCarriageReturn = true;
            return true;
        }
        if (c == '\n') {
            ++file.nextLine;
            return true;
        }
        if (stored == kMaxLineLength) return Fail("Line too long");
        line.push_back(static_cast<char>(c));
        ++stored;
        c = std::getc(file.input);
    }
}

LineResult PreprocessorRun::ReadLogicalLine(std::string& line) {
    FileContext& file = Current();
    if (!file.replays.empty()) {
        // Stored lines were cleaned of comments when they were captured.
        Replay& replay = *file.replays.back();
        if (replay.next >= replay.lines->items.size()) return LineResult::kEnd;
        origin_ = replay.origins != nullptr ? (*replay.origins)[replay.next] : replay.origin;
        line = replay.lines->items[replay.next++];
        return LineResult::kLine;
    }

    line.clear();
    bool commentOpen = false;
    for (;;) {
        const std::size_t joined = line.size();
        bool got;
        const bool read = ReadSourceLine(file, line, got);
        if (got) file.lastText.assign(line, joined, std::string::npos);
        if (!read) return LineResult::kFailed;
        // A line that a block comment joins to later ones is known by its first.
        if (got && joined == 0 && !commentOpen)
            origin_ = map_.AddLine(file.mapFile, file.lineCount, file.lastText);
        if (!got) {
            if (commentOpen) {
                Fail("Comment not closed");
                return LineResult::kFailed;
            }
            return LineResult::kEnd;
        }
        // A comment left open by an earlier line covers this one from its start.
        std::size_t eraseFrom = joined;
        std::size_t closeSearchFrom = joined;
        // Text before this point holds no "/*"; only a "/" just before it can
        // still start one. Keeps long joined lines linear.
        std::size_t openSearchFrom = joined > 0 ? joined - 1 : 0;
        for (;;) {
            if (commentOpen) {
                const std::size_t close = line.find("*/", closeSearchFrom);
                if (close == std::string::npos) break;
                line.erase(eraseFrom, close + 2 - eraseFrom);
                openSearchFrom = eraseFrom > 0 ? eraseFrom - 1 : 0;
                commentOpen = false;
            } else {
                const std::size_t open = line.find("/*", openSearchFrom);
                if (open == std::string::npos) break;
                eraseFrom = open;
                closeSearchFrom = open + 2;
                commentOpen = true;
            }
        }
        if (!commentOpen) {
            const std::size_t lineComment = line.find("//");
            if (lineComment != std::string::npos) line.resize(lineComment);
            return LineResult::kLine;
        }
        // The text before the open comment is kept and joined with what
        // follows the comment's end on a later line.
        line.resize(eraseFrom);
    }
}

bool PreprocessorRun::ReadGroupLine(std::string& line, const char* missing) {
    switch (ReadLogicalLine(line)) {
        case LineResult::kLine:
            return true;
        case LineResult::kEnd:
            return Fail(missing);
        case LineResult::kFailed:
            break;
    }
    return false;
}

}  // namespace vard::preprocess
