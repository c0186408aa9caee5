// The files one run reads and the files it writes, known by device and inode,
// so that an output that is also an input of the same run is refused before
// anything is written: a source, an include, the flat file, a sound file or
// a song named again as an output file.
#pragma once

#include <sys/types.h>

#include <optional>
#include <string>
#include <vector>

namespace common {

struct FileIdentity {
    dev_t device = 0;
    ino_t inode = 0;
    bool operator==(const FileIdentity&) const = default;
};

// The identity of an existing file (links followed); none when it is missing.
std::optional<FileIdentity> IdentityOf(const std::string& path);
std::optional<FileIdentity> IdentityOf(int fd);

class RunFiles {
  public:
    void Clear();
    void AddInput(const FileIdentity& file);
    void AddInput(const std::string& path);
    void AddOutput(const FileIdentity& file);
    // True when path names an existing file that is already an input, or
    // already an output.
    bool IsInput(const std::string& path) const;
    bool IsOutput(const std::string& path) const;

  private:
    static bool Holds(const std::vector<FileIdentity>& list, const std::string& path);
    std::vector<FileIdentity> inputs_;
    std::vector<FileIdentity> outputs_;
};

// The files of the run in progress (one run per process).
RunFiles& TheRunFiles();

}  // namespace common
