// Preprocessing speed: a #repeat of a block macro and plain and parameter
// macros, at several repeat counts, to show that the time grows with the
// size of the output and no faster.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>

#include "common/platform/console.h"
#include "vard/base/diagnostics.h"
#include "vard/preprocess/preprocessor.h"

namespace {

// GAIN is used plain, as an argument and inside the MIX and VOICE bodies, so every repetition
// exercises all three macro kinds.
std::string RepeatSource(long count) {
    return "#define GAIN 3\n"
           "#define MIX(a,b) (a+b)*GAIN\n"
           "#defblock VOICE(n)\n"
           "v = MIX(n, n) + GAIN; // one voice\n"
           "w = MIX(v, 1);\n"
           "#enddef\n"
           "#repeat " +
           std::to_string(count) +
           "\n"
           "VOICE(1)\n"
           "x = MIX(2, 3) + GAIN;\n"
           "#enddef\n";
}

// The stream is left positioned at its end, so the caller must rewind it before reading. Null
// means no temporary file could be made.
std::FILE* TemporaryWith(const std::string& text) {
    std::FILE* f = std::tmpfile();
    if (f != nullptr) std::fwrite(text.data(), 1, text.size(), f);
    return f;
}

void BM_RepeatedBlockExpansion(benchmark::State& state) {
    std::FILE* source = TemporaryWith(RepeatSource(state.range(0)));
    std::FILE* flat = std::tmpfile();
    if (source == nullptr || flat == nullptr) {
        state.SkipWithError("no temporary files");
        return;
    }
    long outputBytes = 0;
    common::CaptureConsole console;
    for (auto _ : state) {
        // Both streams are rewound on each pass. The source is read from its start, and the output
        // is overwritten from its start, so the ftell below gives this pass's output size.
        std::rewind(source);
        std::rewind(flat);
        vard::Settings settings;
        vard::MacroTable macros(vard::kMacroTableDelta);
        try {
            vard::Preprocess(source, flat, settings, macros, console);
        } catch (const vard::FatalError&) {
            state.SkipWithError("preprocessing failed");
            break;
        }
        outputBytes = std::ftell(flat);
    }
    // Bytes are counted as output written, not source read, since the output grows with the repeat
    // count.
    state.SetBytesProcessed(state.iterations() * outputBytes);
    state.counters["flat_bytes"] = static_cast<double>(outputBytes);
    state.SetComplexityN(state.range(0));
    std::fclose(source);
    std::fclose(flat);
}
// The multiplier of 10 gives counts of 1000, 10000 and 100000 for the linear fit.
BENCHMARK(BM_RepeatedBlockExpansion)
    ->RangeMultiplier(10)
    ->Range(1000, 100000)
    ->Unit(benchmark::kMillisecond)
    ->Complexity(benchmark::oN);

}  // namespace

BENCHMARK_MAIN();
