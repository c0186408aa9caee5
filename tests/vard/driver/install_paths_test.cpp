// Where an installed program looks for its headers and its settings file,
// with the file system replaced by a set of paths that exist.
#include "vard/driver/install_paths.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

#include "vard/base/macro_table.h"
#include "vard/driver/command_line.h"

namespace vard {
namespace {

PathTest Existing(std::set<std::string> paths) {
    return [paths = std::move(paths)](const std::string& path) { return paths.count(path) > 0; };
}

TEST(InstallPaths, IncludeFolderOfTheProgramsPrefix) {
    const PathTest installed =
        Existing({"/usr/local/share/vard/include", "/opt/v/share/vard/include"});
    struct Case {
        const char* program;
        const char* folder;
    };
    const Case cases[] = {
        {"/usr/local/bin/vard", "/usr/local/share/vard/include"},
        // A prefix moved elsewhere finds its own copy.
        {"/opt/v/bin/vard", "/opt/v/share/vard/include"},
        {"/opt/v/bin/../bin/vard", "/opt/v/share/vard/include"},
        // A build tree, or a program copied alone, has none.
        {"/home/u/src/build/vard/driver/vard", ""},
        {"", ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(InstalledIncludeFolder(c.program, installed), c.folder) << c.program;
}

TEST(InstallPaths, InstalledIncludeFolderIsSearchedLast) {
    struct Case {
        std::vector<std::string> arguments;
        const char* settingsList;
        const char* expected;
    };
    const Case cases[] = {
        {{"p"}, ".", "/env;.;/inst"},
        {{"-ia;b", "p"}, ".", "a;b;/env;/inst"},
        // An empty list from the settings file adds no empty element, which
        // would search the root.
        {{"p"}, "", "/env;/inst"},
    };
    for (const Case& c : cases) {
        Settings settings;
        settings.includePath = c.settingsList;
        MacroTable macros(kMacroTableDelta);
        SearchPathEnvironment environment{"/env", "", "/inst"};
        ASSERT_EQ(ParseCommandLine(c.arguments, settings, macros, environment).action,
                  CommandAction::kRun);
        EXPECT_EQ(settings.includePath, c.expected) << c.arguments.front();
        EXPECT_EQ(settings.samplePath, ".");
    }
}

TEST(InstallPaths, UserSettingsFolder) {
    struct Case {
        UserFolders folders;
        const char* file;
    };
    const Case cases[] = {
        {{"/cfg", "/home/u"}, "/cfg/vard/vard.ini"},
        {{"/cfg/", "/home/u"}, "/cfg/vard/vard.ini"},
        // Only an absolute XDG_CONFIG_HOME counts; otherwise HOME's.
        {{"", "/home/u"}, "/home/u/.config/vard/vard.ini"},
        {{"cfg", "/home/u/"}, "/home/u/.config/vard/vard.ini"},
        {{"", ""}, ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(UserSettingsFileName(c.folders), c.file) << c.folders.configHome;
}

TEST(InstallPaths, SettingsBesideTheProgramComeFirst) {
    const UserFolders user{"", "/home/u"};
    const std::string beside = "/usr/bin/vard.INI";
    const std::string mine = "/home/u/.config/vard/vard.ini";
    EXPECT_EQ(ChooseSettingsFile("/usr/bin/vard", user, Existing({beside, mine})), beside);
    EXPECT_EQ(ChooseSettingsFile("/usr/bin/vard", user, Existing({mine})), mine);
    // Neither: the name beside the program, which leaves the defaults.
    EXPECT_EQ(ChooseSettingsFile("/usr/bin/vard", user, Existing({})), beside);
    EXPECT_EQ(ChooseSettingsFile("/usr/bin/vard", UserFolders{}, Existing({})), beside);
}

}  // namespace
}  // namespace vard
