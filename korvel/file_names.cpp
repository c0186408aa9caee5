// Path expansion and splitting for command-line file names.
#include "korvel/file_names.h"

#include <unistd.h>

#include <climits>
#include <vector>

namespace korvel {

// Splits at the last '/' and then at the last '.' of the name, so "songs/a.b.mod" gives "songs/",
// "a.b" and ".mod"; a name whose only dot is its first character, such as ".mod", gets an empty
// base.
PathParts SplitPath(const std::string& path) {
    PathParts parts;
    const std::size_t slash = path.rfind('/');
    const std::size_t nameStart = slash == std::string::npos ? 0 : slash + 1;
    parts.directory = path.substr(0, nameStart);
    const std::string name = path.substr(nameStart);
    const std::size_t dot = name.rfind('.');
    if (dot == std::string::npos) {
        parts.base = name;
    } else {
        parts.base = name.substr(0, dot);
        parts.extension = name.substr(dot);
    }
    return parts;
}

std::string ExpandPath(const std::string& name) {
    std::string full = name;
    if (full.empty() || full[0] != '/') {
        char buffer[PATH_MAX];
        // Without a known current directory (removed, or its path too long)
        // the name stays relative: resolving it against "/" would name
        // another file.
        if (getcwd(buffer, sizeof buffer) == nullptr) return name.empty() ? "." : name;
        full = std::string(buffer) + "/" + full;
    }
    std::vector<std::string> components;
    std::size_t start = 0;
    // The bound includes full.size() so the part after the last '/' is taken too; for
    // "/a/./b/../c" the parts a and b are pushed, b is popped and c pushed, giving "/a/c", and a
    // ".." at the root is dropped.
    while (start <= full.size()) {
        std::size_t end = full.find('/', start);
        if (end == std::string::npos) end = full.size();
        const std::string part = full.substr(start, end - start);
        if (part == "..") {
            if (!components.empty()) components.pop_back();
        } else if (!part.empty() && part != ".") {
            components.push_back(part);
        }
        start = end + 1;
    }
    std::string result;
    for (const std::string& part : components) result += "/" + part;
    // When every component is removed, as for "/..", the root remains.
    return result.empty() ? "/" : result;
}

}  // namespace korvel
