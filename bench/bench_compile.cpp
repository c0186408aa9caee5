// Compile speed: a generated program of many statements (symbols defined
// and looked up, sums, products, comparisons and one accumulator rebound on
// every line) at several sizes, to show that compile time grows linearly.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>
#include <string>

#include "vard/compiler/compiler.h"
#include "vard/engine/block_pool.h"
#include "vard/engine/code_buffer.h"
#include "vard/preprocess/source_reader.h"

namespace {

using namespace vard;

// Pads the index to six digits, so 42 becomes "s000042" and every name has the same length up to
// index 999999.
std::string Name(long i) {
    char text[32];
    std::snprintf(text, sizeof text, "s%06ld", i);
    return text;
}

// The block opens with two lines, and each further index adds two more, so statements = 3 gives 2
// + 2 + 2 = 6 lines. In general that is exactly 2 × statements lines. Each new symbol reads the
// one before it, and acc is rebound on every step.
std::string GeneratedProgram(long statements) {
    std::string text = "{\nacc = 0\n" + Name(0) + " = midi(1)\n";
    for (long i = 1; i < statements; ++i) {
        std::string prev = Name(i - 1);
        std::string name = Name(i);
        text += name + " = midi(7, 0.5) * 0.75 + abs(" + prev + " - 0.25) / 3\n";
        text += "acc = acc + comp(" + name + " > 0.1, " + name + ", -" + prev + ")\n";
    }
    return text + "}\n";
}

void BM_CompileGeneratedProgram(benchmark::State& state) {
    const long statements = state.range(0);
    // The program text is built once, outside the timed loop, so only the file write and the
    // compile are measured.
    const std::string text = GeneratedProgram(statements);
    for (auto _ : state) {
        std::FILE* stream = std::tmpfile();
        std::fwrite(text.data(), 1, text.size(), stream);
        std::rewind(stream);
        // Every table and buffer is built anew on each iteration, so each compile starts from
        // empty state.
        BlockPool pool;
        pool.InitPool(4096);
        CodeBuffer code(pool, BackendKind::Interp);
        auto reader = SourceReader::Init(stream);
        Settings settings;
        SymbolTable symbols(kSymbolTableDelta);
        KeywordTable keywords(kKeywordTableDelta);
        FillKeywordTable(keywords);
        MidiUsage usage;
        VoiceBlocks voices;
        Compiler compiler(
            CompileTables{*reader, code, settings, symbols, keywords, usage, voices, {}});
        compiler.CompileProgram();
        // Reading the node count keeps the compile's result from being optimized away.
        benchmark::DoNotOptimize(code.nodeCount());
    }
    // 2 × statements equals the generated line count, so both the complexity fit and the rate
    // counter are per line.
    state.SetComplexityN(2 * statements);
    state.counters["statements/s"] =
        benchmark::Counter(2.0 * statements, benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_CompileGeneratedProgram)
    ->Arg(1000)
    ->Arg(2000)
    ->Arg(4000)
    ->Arg(8000)
    ->Arg(16000)
    ->Arg(32000)
    ->Unit(benchmark::kMillisecond)
    ->Complexity(benchmark::oN);

}  // namespace

BENCHMARK_MAIN();
