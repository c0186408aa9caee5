// Where each line of the flat file came from: the user's file, the line in
// it and that line's text. The preprocessor fills it while it writes; error
// messages, which count flat-file lines, use it to point at the user's file.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace vard {

class LineMap {
  public:
    using Index = std::uint32_t;

    // A file being read; its name as it is shown.
    Index AddFile(std::string name);
    // A line of a file: its physical line number and its text (trimmed here).
    Index AddLine(Index file, long line, const std::string& text);
    // The next flat-file line comes from the given line.
    void AppendFlatLine(Index origin) { flat_.push_back(origin); }

    std::size_t FlatLineCount() const { return flat_.size(); }

    // "<file>:<line>: <text>" for flat-file line n (counted from 1). A number
    // past the last line names the last line, as the messages found at the
    // closing brace or the end of the file do; empty for 0 or an empty map.
    std::string Describe(long flatLine) const;
    // The same for a line of a file, whether or not it reached the flat file.
    std::string DescribeLine(Index origin) const;

  private:
    struct Line {
        Index file;
        long line;
        std::string text;
    };
    std::vector<std::string> files_;
    std::vector<Line> lines_;
    std::vector<Index> flat_;
};

}  // namespace vard
