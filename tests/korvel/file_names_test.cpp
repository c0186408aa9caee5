// Tests of the converter's file-name handling: names made absolute against
// the current directory with "." and ".." resolved, and names split into
// directory, base name and extension.
#include "korvel/file_names.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "tests/support/module_builder.h"

namespace {

// The expected values are built from dir.Path(), so these cases rely on the temporary directory
// being the current one. Empty and "." both give that directory, doubled and trailing slashes
// vanish, and ".." at the root stays at "/".
TEST(FileNames, ExpandsAgainstTheCurrentDirectory) {
    korvel_test::TempDirectory dir;
    const std::string here = dir.Path();
    const struct {
        const char* name;
        std::string expanded;
    } cases[] = {
        {"song", here + "/song"},
        {"", here},
        {".", here},
        {"./mods/../song.mod", here + "/song.mod"},
        {"mods//song", here + "/mods/song"},
        {"mods/", here + "/mods"},
        {"/abs/./x/../song.MOD", "/abs/song.MOD"},
        {"/../../song", "/song"},
        {"/", "/"},
    };
    for (const auto& c : cases) {
        // The failing input is printed in quotes so that an empty name is still visible.
        EXPECT_EQ(korvel::ExpandPath(c.name), c.expanded) << '"' << c.name << '"';
    }
}

TEST(FileNames, KeepsNamesRelativeWhenTheCurrentDirectoryIsGone) {
    korvel_test::TempDirectory dir;
    // The relative name "gone" is created inside the temporary directory, which is the current
    // one.
    std::filesystem::create_directory("gone");
    std::filesystem::current_path("gone");
    // Removing the directory the process stands in leaves no current directory to expand against.
    // Relative names then come back unchanged, with the empty name turned into ".", and absolute
    // names are returned as given.
    std::filesystem::remove(dir.Path() + "/gone");
    EXPECT_EQ(korvel::ExpandPath("song"), "song");
    EXPECT_EQ(korvel::ExpandPath(""), ".");
    EXPECT_EQ(korvel::ExpandPath("/abs/song"), "/abs/song");
}

// The directory keeps its trailing slash. Only the last dot of the final name starts the
// extension, with its case kept; dots in directory names are ignored, and a lone trailing dot
// counts as an extension.
TEST(FileNames, SplitsDirectoryBaseAndExtension) {
    const struct {
        const char* path;
        const char* directory;
        const char* base;
        const char* extension;
    } cases[] = {
        {"/mods/song.mod", "/mods/", "song", ".mod"},
        {"/mods/song", "/mods/", "song", ""},
        {"/mods.d/song", "/mods.d/", "song", ""},
        {"song.tar.MOD", "", "song.tar", ".MOD"},
        {"song.", "", "song", "."},
        {"/", "/", "", ""},
    };
    for (const auto& c : cases) {
        const korvel::PathParts parts = korvel::SplitPath(c.path);
        EXPECT_EQ(parts.directory, c.directory) << c.path;
        EXPECT_EQ(parts.base, c.base) << c.path;
        EXPECT_EQ(parts.extension, c.extension) << c.path;
    }
}

}  // namespace
