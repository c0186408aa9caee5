// What the level report costs the render: the same graphs with the sinks'
// peak and clip counting on and off, on both backends, at 44100 Hz in
// blocks of 8192. Two graphs bound the cost: a stereo sink fed by two ramps,
// where the counting is a large part of the work, and a bank of 64 sine
// oscillators into one output file, a typical program.
#include <benchmark/benchmark.h>

#include <vector>

#include "vard/engine/arithmetic_nodes.h"
#include "vard/engine/code_buffer.h"
#include "vard/engine/sink_nodes.h"
#include "vard/engine/wave_nodes.h"

namespace {

using namespace vard;

constexpr std::int32_t kBlock = 8192;
constexpr double kRate = 44100.0;
constexpr std::uint16_t kClipAndQuality = 3;

// A value that changes every sample: a sawtooth over the whole 16-bit
// range, some hundred samples long.
class Ramp : public SignalNode {
  public:
    Ramp(CodeBuffer& owner, std::int32_t step) : SignalNode(owner), step_(step) {}
    void AllocState() override {
        SignalNode::AllocState();
        state_ = owner_.AllocData(4);
    }
    void InitState() override { owner_.SetData(state_, 0); }
    void EmitValue() override {
        Emitter& e = Emit();
        e.LoadData(Reg::A, state_);
        e.ShiftRightArith(Reg::A, 16);
    }
    void EmitUpdate() override { Emit().AddToDataImm(state_, step_); }

  private:
    std::int32_t step_;
    std::uint16_t state_ = 0;
};

BackendKind Kind(const benchmark::State& state) {
    return state.range(0) == 0 ? BackendKind::Interp : BackendKind::Native;
}
bool Metered(const benchmark::State& state) {
    return state.range(1) != 0;
}

SinkNode* BuildRamps(CodeBuffer& code) {
    std::vector<SignalNode*> channels{code.Make<Ramp>(43000000), code.Make<Ramp>(-27000000)};
    return code.Make<OutFileNode>(SoundWriter::Create("/dev/null"), channels, 2);
}

SinkNode* BuildOscillatorBank(CodeBuffer& code) {
    SignalNode* mix = nullptr;
    for (int i = 0; i < 64; ++i) {
        SignalNode* osc = code.Make<WavegenNode>(
            kWaveSine, code.Make<DeltaNode>(110.0f + 37.5f * static_cast<float>(i)));
        SignalNode* term = code.Make<ProductNode>(osc, code.Make<ConstNode>(512));
        mix = mix == nullptr ? term : code.Make<SumNode>(mix, term);
    }
    return code.Make<OutFileNode>(SoundWriter::Create("/dev/null"), std::vector<SignalNode*>{mix},
                                  2);
}

void Render(benchmark::State& state, SinkNode* (*build)(CodeBuffer&)) {
    BlockPool pool;
    pool.InitPool(4096);
    CodeBuffer code(pool, Kind(state));
    build(code)->SetMetered(Metered(state));
    if (code.Prepare(kBlock, kRate, kClipAndQuality) != 0) {
        state.SkipWithError("prepare failed");
        return;
    }
    for (auto _ : state) {
        code.BeginBlock(kBlock);
        code.Run(kBlock);
    }
    state.SetLabel(std::string(Kind(state) == BackendKind::Native ? "native" : "interp") +
                   (Metered(state) ? " levels" : " no levels"));
    state.counters["realtime_factor"] = benchmark::Counter(
        static_cast<double>(state.iterations()) * kBlock / kRate, benchmark::Counter::kIsRate);
}

void BM_RampSink(benchmark::State& state) {
    Render(state, BuildRamps);
}
void BM_OscillatorBankSink(benchmark::State& state) {
    Render(state, BuildOscillatorBank);
}

// range(0): backend, range(1): levels counted.
void BackendsAndMetering(benchmark::internal::Benchmark* b) {
    for (int kind = 0; kind < (NativeBackendAvailable() ? 2 : 1); ++kind) {
        for (int metered : {0, 1}) b->Args({kind, metered});
    }
}

BENCHMARK(BM_RampSink)->Apply(BackendsAndMetering)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_OscillatorBankSink)->Apply(BackendsAndMetering)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
