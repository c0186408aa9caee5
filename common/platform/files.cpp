// File-system facts on POSIX: the running program's path from /proc, and
// whether a path names an existing file rather than a directory.
#include "common/platform/files.h"

#include <sys/stat.h>
#include <unistd.h>

#include <climits>

namespace common {

std::string ProgramPath() {
    char buffer[PATH_MAX];
    ssize_t n = readlink("/proc/self/exe", buffer, sizeof buffer - 1);
    if (n <= 0) return {};
    return std::string(buffer, static_cast<std::size_t>(n));
}

bool IsRegularFile(const std::string& path) {
    struct stat st {};
    // Pipes and devices are refused too: opening a named pipe waits for a
    // writer, so a file searched for by name could stall the run.
    return !path.empty() && stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

}  // namespace common
