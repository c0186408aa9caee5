// The module definition file reader on arbitrary text, for a small module of
// four instruments.
#include <memory>
#include <vector>

#include "common/platform/console.h"
#include "fuzz/fuzz_file.h"
#include "korvel/conversion.h"
#include "korvel/definition_file.h"
#include "korvel/module_data.h"

namespace {

// Title, 31 sample headers (four with data), one order entry, "M.K." and
// one empty pattern, then the sample data.
std::vector<std::uint8_t> SmallModule() {
    std::vector<std::uint8_t> m(20, 0);
    for (int i = 0; i < 31; ++i) {
        std::vector<std::uint8_t> header(30, 0);
        header[0] = static_cast<std::uint8_t>('a' + i);
        if (i < 4) header[23] = 8;  // 8 words
        header[25] = 64;            // volume
        m.insert(m.end(), header.begin(), header.end());
    }
    m.push_back(1);
    m.push_back(127);
    m.resize(m.size() + 128, 0);
    for (char c : {'M', '.', 'K', '.'}) m.push_back(static_cast<std::uint8_t>(c));
    m.resize(m.size() + 1024 + 4 * 16, 0);
    return m;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const std::vector<std::uint8_t> moduleBytes = SmallModule();
    static const std::string modulePath =
        vard::fuzz::WriteInput("song.MOD", moduleBytes.data(), moduleBytes.size());
    vard::fuzz::WriteInput("song.MDF", data, size);
    korvel::ModuleData module;
    if (korvel::ParseModule(moduleBytes, 0, module) != 0) return 0;
    auto conversion = std::make_unique<korvel::Conversion>();
    conversion->ResetConversion(module);
    common::CaptureConsole console;
    korvel::ReadDefinitionFile(modulePath, module, *conversion, console);
    return 0;
}
