// The preprocessor and the compiler on arbitrary source text, then the
// compiled program prepared and run for a few blocks on every backend, which
// must write the same bytes. The program finds a short tone (tone.wav) and a
// small song (song.mid) beside it. Inputs whose flat file grows past a
// bound, or whose quoted names leave the folder, are passed over.
#include <cstdio>
#include <vector>

#include "common/platform/console.h"
#include "fuzz/backend_runs.h"
#include "fuzz/fuzz_file.h"
#include "vard/base/diagnostics.h"
#include "vard/preprocess/preprocessor.h"

namespace {

constexpr std::size_t kMaxFlatBytes = 64 * 1024;

// The flat text of the source, or false when the preprocessor stops it or
// the text passes the bound.
bool Preprocess(const std::string& path, std::string& flatText) {
    std::FILE* source = std::fopen(path.c_str(), "rb");
    if (source == nullptr) return false;
    std::vector<char> buffer(kMaxFlatBytes + 1);
    // A full buffer refuses the write, which stops the preprocessor.
    std::FILE* flat = fmemopen(buffer.data(), buffer.size(), "w");
    bool ok = flat != nullptr;
    if (ok) {
        vard::Settings settings;
        vard::MacroTable macros(vard::kMacroTableDelta);
        common::CaptureConsole console;
        try {
            // The flat file's bound is the preprocessor's, so that it stops
            // there; lines replayed without output are bounded alike.
            vard::Preprocess(source, flat, settings, macros, console, nullptr,
                             {kMaxFlatBytes, 100'000});
        } catch (const vard::FatalError&) {
            ok = false;
        }
        ok = ok && std::fflush(flat) == 0 && std::ferror(flat) == 0;
        const long size = std::ftell(flat);
        ok = ok && size >= 0 && static_cast<std::size_t>(size) < kMaxFlatBytes;
        if (ok) flatText.assign(buffer.data(), static_cast<std::size_t>(size));
        std::fclose(flat);
    }
    std::fclose(source);
    return ok;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const vard::fuzz::FileSet inputs = {{"tone.wav", vard::fuzz::ToneWav()},
                                               {"song.mid", vard::fuzz::SmallSong()}};
    const std::string path = vard::fuzz::WriteInput("input.tvn", data, size);
    std::string flat;
    if (!Preprocess(path, flat) || !vard::fuzz::NamesOnlyLocalFiles(flat)) return 0;
    vard::fuzz::RunOnEveryBackend(flat, inputs, "");
    return 0;
}
