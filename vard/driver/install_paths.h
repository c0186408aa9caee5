// Where an installed vard finds what was installed with it and what its user
// configured: the headers folder of its prefix, and the settings file, beside
// the program or in the user's configuration folder. Every fact about the
// file system arrives as a predicate, so the choices can be checked anywhere.
#pragma once

#include <functional>
#include <string>

namespace vard {

using PathTest = std::function<bool(const std::string&)>;

// The headers folder of the prefix the program lies in,
// "<program folder>/../share/vard/include", so that a relocated prefix
// still finds its own; empty when that folder does not exist.
std::string InstalledIncludeFolder(const std::string& programPath, const PathTest& isFolder);

// The values of XDG_CONFIG_HOME and HOME, empty when not set.
struct UserFolders {
    std::string configHome;
    std::string home;
};

// The per-user settings file: "vard/vard.ini" in XDG_CONFIG_HOME when that
// is an absolute path (an empty or relative one is ignored), else in
// "$HOME/.config"; empty without either.
std::string UserSettingsFileName(const UserFolders& folders);

// The settings file a run reads: the one beside the program when it exists,
// else the user's when that exists, else the one beside the program (which
// then leaves the defaults).
std::string ChooseSettingsFile(const std::string& programPath, const UserFolders& folders,
                               const PathTest& isFile);

}  // namespace vard
