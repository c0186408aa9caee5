// The preprocessor on arbitrary source text. Includes are searched in the
// fuzz folder only; the flat file goes nowhere. The work limits are lowered,
// so that an input that reaches them ends within the fuzzer's time limit
// under the sanitizers.
#include <cstdio>

#include "common/platform/console.h"
#include "fuzz/fuzz_file.h"
#include "vard/base/diagnostics.h"
#include "vard/preprocess/preprocessor.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string path = vard::fuzz::WriteInput("input.tvn", data, size);
    std::FILE* source = std::fopen(path.c_str(), "rb");
    std::FILE* flat = std::fopen("/dev/null", "wb");
    if (source != nullptr && flat != nullptr) {
        vard::Settings settings;
        vard::MacroTable macros(vard::kMacroTableDelta);
        common::CaptureConsole console;
        try {
            vard::Preprocess(source, flat, settings, macros, console, nullptr,
                             {std::uint64_t{1} << 20, 1'000'000});
        } catch (const vard::FatalError&) {
        }
    }
    if (source != nullptr) std::fclose(source);
    if (flat != nullptr) std::fclose(flat);
    return 0;
}
