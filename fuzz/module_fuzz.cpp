// The module reader on arbitrary bytes, and the conversion of whatever it
// accepts.
#include <memory>
#include <vector>

#include "korvel/conversion.h"
#include "korvel/module_data.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::vector<std::uint8_t> bytes(data, data + size);
    korvel::ModuleData module;
    if (korvel::ParseModule(bytes, 0, module) != 0) return 0;
    auto conversion = std::make_unique<korvel::Conversion>();
    conversion->ResetConversion(module);
    conversion->Convert(module, false, [] {});
    return 0;
}
