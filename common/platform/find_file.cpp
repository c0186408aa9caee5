// The search of a file along a ";"-separated directory list, used for include
// files, sound files and samples. The existence test can be supplied, so the
// order of the candidates can be checked without touching the disk.
#include "common/platform/find_file.h"

#include "common/platform/files.h"

namespace common {

std::string FindFile(const std::string& name, const std::string& directoryList) {
    return FindFile(name, directoryList, IsRegularFile);
}

std::string FindFile(const std::string& name, const std::string& directoryList,
                     const std::function<bool(const std::string&)>& exists) {
    if (exists(name)) return name;
    if (directoryList.empty()) return {};
    std::size_t start = 0;
    while (true) {
        std::size_t end = directoryList.find(';', start);
        std::string element =
            directoryList.substr(start, end == std::string::npos ? std::string::npos : end - start);
        std::string candidate = element;
        if (candidate.empty() || candidate.back() != '/') candidate += '/';
        candidate += name;
        if (exists(candidate)) return candidate;
        if (end == std::string::npos) break;
        start = end + 1;
    }
    return {};
}

}  // namespace common
