// Rendering through the simulated sound card: a bank of 32 sine oscillators
// mixed into a stereo 16-bit output device at 44100 Hz, block after block as
// the run loop does it (wait for a free buffer, write the program, run it,
// hand the buffer over). The real-time factor is seconds of sound rendered
// per second of wall time.
#include <benchmark/benchmark.h>

#include <memory>

#include "vard/audio/audio_port.h"
#include "vard/audio/simulated_driver.h"
#include "vard/engine/arithmetic_nodes.h"
#include "vard/engine/block_pool.h"
#include "vard/engine/code_buffer.h"
#include "vard/engine/wave_nodes.h"

namespace vard {
namespace {

constexpr double kRate = 44100.0;

void BM_SimulatedCardRender(benchmark::State& state) {
    const auto backend = static_cast<BackendKind>(state.range(0));
    const auto blockLength = static_cast<std::int32_t>(state.range(1));
    if (backend == BackendKind::Native && !NativeBackendAvailable()) {
        state.SkipWithError("no native backend");
        return;
    }
    BlockPool pool;
    pool.InitPool(4096);
    CodeBuffer code(pool, backend);
    SimulatedDriver::Options options;
    options.autoAdvance = true;
    SimulatedDriver driver(options);
    WaveOutPort port(driver, 0);
    if (!port.Open(static_cast<std::uint32_t>(blockLength), kRate, 2, 1)) {
        state.SkipWithError("open failed");
        return;
    }
    SumNode* mix = nullptr;
    for (int v = 0; v < 32; ++v) {
        SignalNode* delta = code.Make<DeltaNode>(110.0f + 37.0f * v);
        SignalNode* voice = code.Make<WavegenNode>(kWaveSine, delta);
        if (mix == nullptr) {
            mix = code.Make<SumNode>(voice, code.Make<ConstNode>(0));
        } else {
            mix->AddInput(voice);
        }
    }
    SignalNode* level = code.Make<ProductNode>(mix, code.Make<ConstNode>(1024));
    port.CreateNode(code, level, level);
    if (code.Prepare(blockLength, kRate, 1) != 0 || !port.Start()) {
        state.SkipWithError("prepare failed");
        return;
    }
    std::int64_t samples = 0;
    for (auto _ : state) {
        while (!port.IsBufferReady()) {
        }
        code.BeginBlock(blockLength);
        code.Run(blockLength);
        port.Service();
        samples += blockLength;
    }
    state.SetItemsProcessed(samples);
    state.counters["realtime_factor"] =
        benchmark::Counter(static_cast<double>(samples) / kRate, benchmark::Counter::kIsRate);
}

BENCHMARK(BM_SimulatedCardRender)
    ->ArgsProduct({{static_cast<int>(BackendKind::Interp), static_cast<int>(BackendKind::Native)},
                   {256, 1024, 8192}})
    ->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace vard

BENCHMARK_MAIN();
