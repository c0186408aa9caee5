// Speed of the sound sources on both backends, as a real-time factor at
// 44100 Hz (seconds of sound rendered per second): a bank of 64 sine
// oscillators with different increments summed into one output file, and a
// bank of 32 looping 8-bit samples at different rates, interpolated.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <vector>

#include "vard/engine/arithmetic_nodes.h"
#include "vard/engine/code_buffer.h"
#include "vard/engine/sample_nodes.h"
#include "vard/engine/sink_nodes.h"
#include "vard/engine/wave_nodes.h"

namespace {

using namespace vard;

constexpr std::int32_t kBlock = 8192;
constexpr double kRate = 44100.0;
constexpr std::uint16_t kClipAndQuality = 3;

BackendKind Kind(const benchmark::State& state) {
    return state.range(0) == 0 ? BackendKind::Interp : BackendKind::Native;
}

// The sum of the inputs, each scaled by gain.
SignalNode* Mix(CodeBuffer& code, const std::vector<SignalNode*>& inputs, std::int32_t gain) {
    SignalNode* mix = nullptr;
    for (SignalNode* input : inputs) {
        SignalNode* term = code.Make<ProductNode>(input, code.Make<ConstNode>(gain));
        mix = mix == nullptr ? term : code.Make<SumNode>(mix, term);
    }
    return mix;
}

void Render(benchmark::State& state, CodeBuffer& code) {
    for (auto _ : state) {
        code.BeginBlock(kBlock);
        code.Run(kBlock);
    }
    state.SetLabel(Kind(state) == BackendKind::Native ? "native" : "interp");
    state.counters["realtime_factor"] = benchmark::Counter(
        static_cast<double>(state.iterations()) * kBlock / kRate, benchmark::Counter::kIsRate);
    state.counters["code_bytes"] = static_cast<double>(code.CodeOffset());
}

void BM_OscillatorBank(benchmark::State& state) {
    BlockPool pool;
    pool.InitPool(4096);
    CodeBuffer code(pool, Kind(state));
    std::vector<SignalNode*> sines;
    for (int i = 0; i < 64; ++i) {
        DeltaNode* delta = code.Make<DeltaNode>(110.0f + 37.5f * static_cast<float>(i));
        sines.push_back(code.Make<WavegenNode>(kWaveSine, delta));
    }
    code.Make<OutFileNode>(SoundWriter::Create("/dev/null"),
                           std::vector<SignalNode*>{Mix(code, sines, 512)}, 2);
    if (code.Prepare(kBlock, kRate, kClipAndQuality) != 0) {
        state.SkipWithError("prepare failed");
        return;
    }
    Render(state, code);
}

void BM_SampleBank(benchmark::State& state) {
    BlockPool pool;
    pool.InitPool(4096);
    CodeBuffer code(pool, Kind(state));
    // One second of a rough 8-bit wave shared by all players.
    constexpr std::uint32_t kFrames = 44100;
    std::uint16_t data = 0;
    pool.AllocPoolBlock(kFrames + 16, data);
    std::uint8_t* bytes = pool.Bytes() + pool.BlockOffset(data);
    for (std::uint32_t i = 0; i < kFrames + 16; ++i) {
        bytes[i] = static_cast<std::uint8_t>((i * 7) ^ (i >> 3));
    }
    std::vector<SampleNode*> players;
    std::vector<SignalNode*> channels;
    for (int i = 0; i < 32; ++i) {
        // Rates from about 0.4 to 1.9 frames a sample, none a whole number.
        SignalNode* rate = code.Make<ConstNode>(26000 + 3217 * i);
        SampleNode* s = code.Make<SampleNode>(1, 1, rate, data, kFrames, 1000);
        players.push_back(s);
        channels.push_back(code.Make<SampleChannelNode>(s, 0));
    }
    code.Make<OutFileNode>(SoundWriter::Create("/dev/null"),
                           std::vector<SignalNode*>{Mix(code, channels, 1024)}, 2);
    if (code.Prepare(kBlock, kRate, kClipAndQuality) != 0) {
        state.SkipWithError("prepare failed");
        return;
    }
    for (SampleNode* s : players) s->GateAt(true, 0);
    Render(state, code);
}

void BothBackends(benchmark::internal::Benchmark* b) {
    b->Arg(0);
    if (NativeBackendAvailable()) b->Arg(1);
}

BENCHMARK(BM_OscillatorBank)->Apply(BothBackends)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SampleBank)->Apply(BothBackends)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
