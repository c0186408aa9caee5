// The flat-file line map: lines of the user's files are stored once, and the
// flat file's lines refer to them, so a #repeat body written a thousand times
// costs one number a line.
#include "vard/preprocess/line_map.h"

namespace vard {
namespace {

bool IsSpace(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

std::string Trim(const std::string& text) {
    std::size_t begin = 0;
    std::size_t end = text.size();
    while (begin < end && IsSpace(text[begin])) ++begin;
    while (end > begin && IsSpace(text[end - 1])) --end;
    return text.substr(begin, end - begin);
}

}  // namespace

LineMap::Index LineMap::AddFile(std::string name) {
    files_.push_back(std::move(name));
    return static_cast<Index>(files_.size() - 1);
}

LineMap::Index LineMap::AddLine(Index file, long line, const std::string& text) {
    lines_.push_back(Line{file, line, Trim(text)});
    return static_cast<Index>(lines_.size() - 1);
}

std::string LineMap::Describe(long flatLine) const {
    if (flatLine < 1 || flat_.empty()) return {};
    const std::size_t index =
        static_cast<std::size_t>(flatLine) > flat_.size() ? flat_.size() - 1 : flatLine - 1;
    return DescribeLine(flat_[index]);
}

std::string LineMap::DescribeLine(Index origin) const {
    if (origin >= lines_.size()) return {};
    const Line& line = lines_[origin];
    return files_[line.file] + ":" + std::to_string(line.line) + ": " + line.text;
}

}  // namespace vard
