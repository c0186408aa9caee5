// The installed prefix is found from the program's own path rather than from
// a folder fixed at build time, so that a tree copied elsewhere (or a package
// unpacked under another root) stays whole.
#include "vard/driver/install_paths.h"

#include <filesystem>

#include "vard/driver/command_line.h"

namespace vard {

std::string InstalledIncludeFolder(const std::string& programPath, const PathTest& isFolder) {
    if (programPath.empty()) return {};
    const std::filesystem::path program(programPath);
    const std::string folder =
        (program.parent_path() / ".." / "share" / "vard" / "include").lexically_normal().string();
    return isFolder(folder) ? folder : std::string();
}

std::string UserSettingsFileName(const UserFolders& folders) {
    std::string base;
    if (!folders.configHome.empty() && folders.configHome.front() == '/') {
        base = folders.configHome;
    } else if (!folders.home.empty()) {
        base = folders.home;
        if (base.back() != '/') base += '/';
        base += ".config";
    } else {
        return {};
    }
    if (base.back() != '/') base += '/';
    return base + "vard/vard.ini";
}

std::string ChooseSettingsFile(const std::string& programPath, const UserFolders& folders,
                               const PathTest& isFile) {
    const std::string beside = SettingsFileName(programPath);
    if (isFile(beside)) return beside;
    const std::string user = UserSettingsFileName(folders);
    return !user.empty() && isFile(user) ? user : beside;
}

}  // namespace vard
