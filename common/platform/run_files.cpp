// File identities by stat and the process's table of them.
#include "common/platform/run_files.h"

#include <sys/stat.h>

#include <algorithm>

namespace common {

// stat follows links, so a link and the file it points to get the same identity. An empty path, or
// one stat cannot reach, gives none, so a file that does not exist yet matches no list.
std::optional<FileIdentity> IdentityOf(const std::string& path) {
    struct stat st {};
    if (path.empty() || stat(path.c_str(), &st) != 0) return std::nullopt;
    return FileIdentity{st.st_dev, st.st_ino};
}

// The same identity taken from an open descriptor. A negative descriptor, or a failing fstat,
// gives none.
std::optional<FileIdentity> IdentityOf(int fd) {
    struct stat st {};
    if (fd < 0 || fstat(fd, &st) != 0) return std::nullopt;
    return FileIdentity{st.st_dev, st.st_ino};
}

void RunFiles::Clear() {
    inputs_.clear();
    outputs_.clear();
}

void RunFiles::AddInput(const FileIdentity& file) {
    inputs_.push_back(file);
}

// A path that does not exist is skipped without notice, so it is recorded as no input.
void RunFiles::AddInput(const std::string& path) {
    if (const auto file = IdentityOf(path)) inputs_.push_back(*file);
}

void RunFiles::AddOutput(const FileIdentity& file) {
    outputs_.push_back(file);
}

// A linear search by device and inode. A path without an identity is in no list.
bool RunFiles::Holds(const std::vector<FileIdentity>& list, const std::string& path) {
    const auto file = IdentityOf(path);
    return file && std::find(list.begin(), list.end(), *file) != list.end();
}

bool RunFiles::IsInput(const std::string& path) const {
    return Holds(inputs_, path);
}

bool RunFiles::IsOutput(const std::string& path) const {
    return Holds(outputs_, path);
}

// Built on the first call and kept for the process. A caller starting a new run calls Clear, as
// RunOnBackend does, so that files of the last run refuse nothing.
RunFiles& TheRunFiles() {
    static RunFiles files;
    return files;
}

}  // namespace common
