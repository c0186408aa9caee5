// What the fuzz targets share: a folder of their own (made once per process,
// the working folder from then on, so that nothing a target writes lands
// elsewhere, and removed when the process ends normally) and the input
// written to a file there, for readers that take a file name.
#pragma once

#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace vard::fuzz {

inline const std::string& FuzzFolder() {
    static char name[] = "/tmp/vard_fuzz_XXXXXX";
    static const std::string folder = [] {
        if (mkdtemp(name) == nullptr || chdir(name) != 0) std::abort();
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
