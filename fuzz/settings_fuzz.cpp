// The settings file reader on arbitrary text.
#include "fuzz/fuzz_file.h"
#include "vard/driver/command_line.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string path = vard::fuzz::WriteInput("vard.INI", data, size);
    vard::Settings settings;
    vard::ReadSettings(path, settings);
    return 0;
}
