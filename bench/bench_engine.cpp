// Speed of the signal engine on both backends: samples per second for a wide
// graph (64 products summed into one sink) and a deep one (a chain of 256
// nodes), the time to write one block's program as the graph grows, and two
// works at block lengths 64, 256, 1024 and 8192 (the time shown is that of
// one block): a bank of 64 sine oscillators, and a song of sampled voices
// (a 16-bit pluck started at every note at its pitch, about 35 sounding at
// once).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

#include "vard/engine/arithmetic_nodes.h"
#include "vard/engine/code_buffer.h"
#include "vard/engine/reference_nodes.h"
#include "vard/engine/sample_nodes.h"
#include "vard/engine/sink_nodes.h"
#include "vard/engine/wave_nodes.h"

namespace {

using namespace vard;

constexpr std::int32_t kBlock = 8192;

// A value that changes every sample: start, start + step, ...
class Ramp : public SignalNode {
  public:
    Ramp(CodeBuffer& owner, std::int32_t start, std::int32_t step)
        : SignalNode(owner), start_(start), step_(step) {}
    void AllocState() override {
        SignalNode::AllocState();
        state_ = owner_.AllocData(4);
    }
    void InitState() override { owner_.SetData(state_, start_); }
    void EmitValue() override { Emit().LoadData(Reg::A, state_); }
    void EmitUpdate() override { Emit().AddToDataImm(state_, step_); }

  private:
    std::int32_t start_, step_;
    std::uint16_t state_ = 0;
};

// A 16-bit mono sink whose buffer nobody reads.
class PoolSink : public SinkNode {
  public:
    PoolSink(CodeBuffer& owner, SignalNode* input)
        : SinkNode(owner, std::vector<SignalNode*>{input}, 2, false) {}
    void AllocBuffers() override {
        handle_ = owner_.AllocBlock(2 * owner_.configuredBlockLength());
    }
    void InitState() override { bufferBase_ = owner_.pool().BlockOffset(handle_); }

  private:
    std::uint16_t handle_ = 0;
};

BackendKind Kind(const benchmark::State& state) {
    return state.range(0) == 0 ? BackendKind::Interp : BackendKind::Native;
}

void Label(benchmark::State& state) {
    state.SetLabel(Kind(state) == BackendKind::Native ? "native" : "interp");
}

// 64 terms a_i × b_i + c_i: variable products, constant factors and sums.
void BuildWide(CodeBuffer& code) {
    SignalNode* mix = nullptr;
    for (int i = 0; i < 64; ++i) {
        SignalNode* a = code.Make<Ramp>(i * 97, 13 + i);
        SignalNode* b = code.Make<Ramp>(-i * 31, 7 - i);
        SignalNode* term = code.Make<ProductNode>(a, b);
        term = code.Make<ProductNode>(term, code.Make<ConstNode>(i % 2 == 0 ? 16384 : 98304));
        mix = mix == nullptr ? term : code.Make<SumNode>(mix, term);
    }
    code.Make<PoolSink>(mix);
}

// A chain of length nodes, each using the one before, fed back into its
// start through a forward reference.
void BuildDeep(CodeBuffer& code, int length) {
    SignalNode* x = code.Make<Ramp>(0, 77);
    SignalNode* feedback = code.Make<ForwardNode>();
    SignalNode* node =
        code.Make<SumNode>(x, code.Make<ProductNode>(code.Make<ConstNode>(16000), feedback));
    for (int i = 0; i < length; ++i) {
        switch (i % 4) {
            case 0:
                node = code.Make<AbsNode>(node);
                break;
            case 1:
                node = code.Make<ProductNode>(node, code.Make<ConstNode>(30000));
                break;
            case 2:
                node = code.Make<SumNode>(node, x);
                break;
            default:
                node = code.Make<CompNode>(node, x, node, code.Make<ConstNode>(5));
                break;
        }
    }
    static_cast<ForwardNode*>(feedback)->SetTarget(node);
    code.Make<PoolSink>(node);
}

void RunGraph(benchmark::State& state, void (*build)(CodeBuffer&)) {
    Label(state);
    BlockPool pool;
    pool.InitPool(4096);
    CodeBuffer code(pool, Kind(state));
    build(code);
    if (code.Prepare(kBlock, 44100, 1) != 0) {
        state.SkipWithError("prepare failed");
        return;
    }
    for (auto _ : state) {
        code.BeginBlock(kBlock);
        code.Run(kBlock);
    }
    state.SetItemsProcessed(state.iterations() * kBlock);
    state.counters["code_bytes"] = static_cast<double>(code.CodeOffset());
}

void BM_WideGraph(benchmark::State& state) {
    RunGraph(state, BuildWide);
}
void BM_DeepGraph(benchmark::State& state) {
    RunGraph(state, [](CodeBuffer& code) { BuildDeep(code, 256); });
}

// Writing one block's program (reset, link, emission, event table) for a graph
// of about n nodes: chains of 63 links (about 100 nodes with their constants),
// each into a sink of its own.
void BM_Generate(benchmark::State& state) {
    Label(state);
    BlockPool pool;
    pool.InitPool(4096);
    CodeBuffer code(pool, Kind(state));
    const int nodes = static_cast<int>(state.range(1));
    for (int built = 0; built < nodes; built += 100) BuildDeep(code, 63);
    if (code.Prepare(kBlock, 44100, 1) != 0) {
        state.SkipWithError("prepare failed");
        return;
    }
    for (auto _ : state) benchmark::DoNotOptimize(code.BeginBlock(kBlock));
    state.counters["nodes"] = static_cast<double>(code.nodeCount());
    state.SetComplexityN(static_cast<std::int64_t>(code.nodeCount()));
}

void BothBackends(benchmark::internal::Benchmark* b) {
    b->Arg(0);
    if (NativeBackendAvailable()) b->Arg(1);
}

void GenerateSizes(benchmark::internal::Benchmark* b) {
    // The data area (32752 bytes, a word or more per node) caps a graph
    // below 8000 nodes; these chains, with the sinks' and ramps' own words,
    // fit about 6000.
    for (int kind = 0; kind < (NativeBackendAvailable() ? 2 : 1); ++kind) {
        for (int n : {100, 300, 1000, 3000, 6000}) b->Args({kind, n});
    }
}

// 64 sine oscillators a semitone apart from 55 Hz, summed and scaled by 1/64.
void BuildOscillatorBank(CodeBuffer& code) {
    SignalNode* mix = nullptr;
    for (int k = 0; k < 64; ++k) {
        const float f = static_cast<float>(55.0 * std::pow(2.0, k / 12.0));
        SignalNode* osc = code.Make<WavegenNode>(kWaveSine, code.Make<DeltaNode>(f));
        mix = mix == nullptr ? osc : code.Make<SumNode>(mix, osc);
    }
    code.Make<PoolSink>(code.Make<ProductNode>(mix, code.Make<ConstNode>(512)));
}

// Notes of a song at absolute sample times, delivered to voices in turn as the
// MIDI player would: pitch, velocity and gate at the note's sample.
class NoteSchedule : public SignalNode {
  public:
    struct Voice {
        PitchNode* pitch;
        MidiNode* velocity;
        SampleNode* sample;
    };
    struct Note {
        std::int64_t time;
        bool on;
        int voice;
        float frequency;
        std::int32_t velocity;
    };
    NoteSchedule(CodeBuffer& owner, std::vector<Voice> voices, std::vector<Note> notes)
        : SignalNode(owner), voices_(std::move(voices)), notes_(std::move(notes)) {}
    void ResetForBlock() override {
        ResetCounts();
        const std::int64_t end = start_ + owner_.blockLength();
        for (; next_ < notes_.size() && notes_[next_].time < end; ++next_) {
            const Note& n = notes_[next_];
            const auto at = static_cast<std::int32_t>(n.time - start_);
            Voice& v = voices_[static_cast<std::size_t>(n.voice)];
            if (n.on) v.pitch->SetParamAt(n.frequency, at);
            v.velocity->SetValueAt(n.on ? n.velocity : 0, at);
            v.sample->GateAt(n.on, at);
        }
        start_ = end;
        // Round and round: the song starts again when it is over.
        if (next_ == notes_.size()) {
            next_ = 0;
            start_ = 0;
        }
    }
    void EmitValue() override { Emit().LoadImm(Reg::A, 0); }

  private:
    std::vector<Voice> voices_;
    std::vector<Note> notes_;
    std::size_t next_ = 0;
    std::int64_t start_ = 0;
};

// About 24 notes a second of 0.4 to 2.6 seconds for 60 seconds on 64 voices,
// each a three-second 16-bit pluck at the note's pitch times its velocity.
void BuildSampledSong(CodeBuffer& code, BlockPool& pool) {
    constexpr std::int32_t kFrames = 3 * 44100;
    const std::uint16_t data = code.AllocBlock(2 * kFrames + 16);
    std::uint8_t* bytes = pool.Bytes() + pool.BlockOffset(data);
    std::mt19937 rng(7);
    for (std::int32_t k = 0; k < kFrames; ++k) {
        const double decay = std::exp(-k / 30000.0);
        const auto v = static_cast<std::int16_t>((static_cast<int>(rng() % 40001) - 20000) * decay);
        bytes[2 * k] = static_cast<std::uint8_t>(v);
        bytes[2 * k + 1] = static_cast<std::uint8_t>(static_cast<std::uint16_t>(v) >> 8);
    }
    for (int k = 0; k < 16; ++k) bytes[2 * kFrames + k] = 0;
    std::vector<NoteSchedule::Voice> voices;
    SignalNode* mix = nullptr;
    for (int v = 0; v < 64; ++v) {
        auto* pitch = code.Make<PitchNode>(44100.0f, 220.0f);
        auto* sample = code.Make<SampleNode>(2, 1, pitch, data, kFrames, -1);
        auto* velocity = code.Make<MidiNode>(0);
        SignalNode* level = code.Make<ProductNode>(velocity, code.Make<ConstNode>(4096));
        SignalNode* out = code.Make<ProductNode>(code.Make<SampleChannelNode>(sample, 0), level);
        mix = mix == nullptr ? out : code.Make<SumNode>(mix, out);
        voices.push_back({pitch, velocity, sample});
    }
    code.Make<PoolSink>(mix);
    std::vector<NoteSchedule::Note> notes;
    std::vector<std::int64_t> busyUntil(64, 0);
    std::exponential_distribution<double> gap(24.0);
    std::uniform_real_distribution<double> length(0.4, 2.6);
    for (double t = 0.0; t < 60.0; t += gap(rng)) {
        const std::int64_t on = std::llround(t * 44100.0);
        const std::int64_t off = on + std::llround(length(rng) * 44100.0);
        // The voice free longest, as the player takes released voices first.
        const int voice = static_cast<int>(std::min_element(busyUntil.begin(), busyUntil.end()) -
                                           busyUntil.begin());
        busyUntil[static_cast<std::size_t>(voice)] = off;
        const float f = static_cast<float>(440.0 * std::pow(2.0, (36 + rng() % 48 - 69) / 12.0));
        const auto velocity = static_cast<std::int32_t>(8000 + rng() % 24000);
        notes.push_back({on, true, voice, f, velocity});
        notes.push_back({off, false, voice, 0.0f, 0});
    }
    std::stable_sort(notes.begin(), notes.end(),
                     [](const auto& a, const auto& b) { return a.time < b.time; });
    code.Make<NoteSchedule>(std::move(voices), std::move(notes));
}

// range(0): backend, range(1): block length.
void RunWork(benchmark::State& state, bool song) {
    Label(state);
    BlockPool pool;
    pool.InitPool(1u << 20);
    CodeBuffer code(pool, Kind(state));
    const auto length = static_cast<std::int32_t>(state.range(1));
    if (song) {
        BuildSampledSong(code, pool);
    } else {
        BuildOscillatorBank(code);
    }
    if (code.Prepare(length, 44100, 1) != 0) {
        state.SkipWithError("prepare failed");
        return;
    }
    for (auto _ : state) {
        code.BeginBlock(length);
        code.Run(length);
    }
    state.SetItemsProcessed(state.iterations() * length);
    state.counters["block"] = static_cast<double>(length);
}

void BM_OscillatorBank(benchmark::State& state) {
    RunWork(state, false);
}
void BM_SampledSong(benchmark::State& state) {
    RunWork(state, true);
}

void BlockLengths(benchmark::internal::Benchmark* b) {
    for (int kind = 0; kind < (NativeBackendAvailable() ? 2 : 1); ++kind) {
        for (int length : {64, 256, 1024, 8192}) b->Args({kind, length});
    }
}

BENCHMARK(BM_WideGraph)->Apply(BothBackends)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DeepGraph)->Apply(BothBackends)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Generate)->Apply(GenerateSizes)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_OscillatorBank)->Apply(BlockLengths)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SampledSong)->Apply(BlockLengths)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
