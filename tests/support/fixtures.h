// The fixture folders of tests/fixtures: one source NAME.tvn a case, its
// expectations beside it or in its comments. Adding a case is adding a file.
#pragma once

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/files.h"

namespace vard::test {

// tests/fixtures/<stage> in the source tree.
inline std::filesystem::path FixtureDir(const std::string& stage) {
    return std::filesystem::path(VARD_SOURCE_DIR) / "tests" / "fixtures" / stage;
}

// The case names of a fixture folder, sorted.
inline std::vector<std::string> FixtureNames(const std::string& stage) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(FixtureDir(stage)))
        if (entry.path().extension() == ".tvn") names.push_back(entry.path().stem().string());
    std::sort(names.begin(), names.end());
    return names;
}

// The text of a case's side file (NAME + extension); empty when there is none.
inline std::string FixtureSideFile(const std::string& stage, const std::string& name,
                                   const std::string& extension) {
    return FileText(FixtureDir(stage) / (name + extension));
}

}  // namespace vard::test
