// Speed of the signal engine on both backends: samples per second for a wide
// graph (64 products summed into one sink) and a deep one (a chain of 256
// nodes), and the time to write one block's program as the graph grows.
#include <benchmark/benchmark.h>

#include <vector>

#include "vard/engine/arithmetic_nodes.h"
#include "vard/engine/code_buffer.h"
#include "vard/engine/reference_nodes.h"
#include "vard/engine/sink_nodes.h"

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
    // The data area (32752 bytes, one word per node) caps a graph near 8000
    // nodes, so the largest size here is 8000.
    for (int kind = 0; kind < (NativeBackendAvailable() ? 2 : 1); ++kind) {
        for (int n : {100, 300, 1000, 3000, 8000}) b->Args({kind, n});
    }
}

BENCHMARK(BM_WideGraph)->Apply(BothBackends)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DeepGraph)->Apply(BothBackends)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Generate)->Apply(GenerateSizes)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
