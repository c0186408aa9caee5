// What the fuzz targets share: a folder of their own (made once per process,
// the working folder from then on, so that nothing a target writes lands
// elsewhere, and removed when the process ends normally) and the input
// written to a file there, for readers that take a file name.
#pragma once

#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

namespace vard::fuzz {

inline const std::string& FuzzFolder() {
    static char name[32];
    static const std::string folder = [] {
        // In memory where the system offers it: on a disk every input would
        // be written out.
        for (const char* pattern : {"/dev/shm/vard_fuzz_XXXXXX", "/tmp/vard_fuzz_XXXXXX"}) {
            std::strcpy(name, pattern);
            if (mkdtemp(name) != nullptr) break;
            name[0] = 0;
        }
        if (name[0] == 0 || chdir(name) != 0) std::abort();
        std::atexit([] {
            std::error_code error;
            std::filesystem::remove_all(name, error);
        });
        return std::string(name);
    }();
    return folder;
}

// Writes the bytes to name inside the fuzz folder and answers its path.
inline std::string WriteInput(const std::string& name, const std::uint8_t* data, std::size_t size) {
    const std::string path = FuzzFolder() + "/" + name;
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    return path;
}

}  // namespace vard::fuzz
