// File-name handling for the converter: names from the command line are made
// absolute with "." and ".." resolved, and split into directory, base name
// and extension. Names are case-sensitive here, so their letters are kept.
#pragma once

#include <string>

namespace korvel {

struct PathParts {
    std::string directory;  // empty, or ending in "/"
    std::string base;
    std::string extension;  // empty, or starting with "."
};

PathParts SplitPath(const std::string& path);

// The name made absolute against the current directory, with "." and ".."
// components resolved and repeated "/" merged. An empty name gives the
// current directory.
std::string ExpandPath(const std::string& name);

}  // namespace korvel
