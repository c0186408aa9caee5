// Song-driven sample playback on both backends: 64 voices of a looping 8-bit
// sample, each retuned, scaled by its velocity and gated by a dense song
// (four notes every tick, so that every block carries hundreds of timed
// writes and voices are stolen all the time). Reports the real-time factor:
// seconds of sound computed per second of work.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "common/platform/console.h"
#include "vard/engine/arithmetic_nodes.h"
#include "vard/engine/code_buffer.h"
#include "vard/engine/reference_nodes.h"
#include "vard/engine/sample_nodes.h"
#include "vard/engine/sink_nodes.h"
#include "vard/midi/midi_player.h"
#include "vard/midi/voice_blocks.h"

namespace {

using namespace vard;

constexpr std::int32_t kBlock = 8192;
constexpr double kRate = 44100.0;
constexpr int kVoices = 64;
constexpr int kBlocks = 300;
constexpr std::int32_t kFrames = 4096;

// A 16-bit mono sink whose buffer nobody reads.
class PoolSink : public SinkNode {
  public:
    PoolSink(CodeBuffer& owner, SignalNode* input)
        : SinkNode(owner, std::vector<SignalNode*>{input}, 2, false) {}
    void AllocBuffers() override {
        handle_ = owner_.AllocBlock(2 * static_cast<std::uint32_t>(owner_.configuredBlockLength()));
    }
    void InitState() override { bufferBase_ = owner_.pool().BlockOffset(handle_); }

  private:
    std::uint16_t handle_ = 0;
};

// 96 ticks a quarter at half a second: about 230 samples a tick at 44.1 kHz.
// Every tick four notes start and the notes of 24 ticks before end.
std::unique_ptr<MidiSong> DenseSong() {
    auto song = std::make_unique<MidiSong>();
    song->header.read = true;
    song->header.division = 96;
    MidiEvent tempo{};
    tempo.status = kMetaStatus;
    tempo.channel = kMetaTempo;
    const std::uint32_t micros = 500000;
    for (int k = 0; k < 4; ++k) tempo.data[k] = static_cast<std::uint8_t>(micros >> (8 * k));
    song->events.Append(tempo);
    const int ticks = static_cast<int>(kBlocks * kBlock / (kRate * 0.5 / 96)) + 2;
    for (int tick = 0; tick < ticks; ++tick) {
        for (int n = 0; n < 4; ++n) {
            MidiEvent e{};
            e.time = tick;
            if (tick >= 24) {
                e.status = 0x80;
                e.data[0] = static_cast<std::uint8_t>(36 + ((tick - 24) * 4 + n) * 7 % 60);
                e.data[1] = 64;
                song->events.Append(e);
            }
            e.status = 0x90;
            e.data[0] = static_cast<std::uint8_t>(36 + (tick * 4 + n) * 7 % 60);
            e.data[1] = static_cast<std::uint8_t>(40 + (tick + n) % 80);
            song->events.Append(e);
        }
    }
    return song;
}

void BM_SongPlayback(benchmark::State& state) {
    const BackendKind kind = state.range(0) == 0 ? BackendKind::Interp : BackendKind::Native;
    state.SetLabel(kind == BackendKind::Native ? "native" : "interp");
    BlockPool pool;
    pool.InitPool(4096);
    CodeBuffer code(pool, kind);

    // The sample: a rough wave with one zero frame behind its end.
    const std::uint16_t data = code.AllocBlock(kFrames + 8);
    std::uint8_t* bytes = pool.Bytes() + pool.BlockOffset(data);
    for (std::int32_t k = 0; k < kFrames; ++k)
        bytes[k] = static_cast<std::uint8_t>((k * 13) ^ (k >> 3));

    VoiceBlocks voices;
    SignalNode* mix = nullptr;
    for (int v = 0; v < kVoices; ++v) {
        MidiVoiceBlock block;
        block.channels[0] = 1;
        block.programs[0] = 1;
        auto* pitch = code.Make<PitchNode>(8000.0f, 261.6256f);
        auto* sample = code.Make<SampleNode>(1, 1, pitch, data, kFrames, 0);
        SignalNode* channel = code.Make<SampleChannelNode>(sample, 0);
        SignalNode* velocity = code.Make<MidiNode>(0);
        SignalNode* out = code.Make<ProductNode>(channel, velocity);
        mix = mix == nullptr ? out : code.Make<SumNode>(mix, out);
        block.components = {{pitch, kNoteOnPitch},
                            {velocity, kNoteOnVelocity},
                            {sample, kNoteOnGateOn},
                            {sample, kNoteOffGateOff}};
        voices.push_back(std::move(block));
    }
    code.Make<PoolSink>(mix);

    struct NoConsole : common::Console {
        bool KeyPressed() override { return false; }
        int ReadKey() override { return -1; }
        void DoWrite(std::string_view) override {}
        void DoWriteError(std::string_view) override {}
    } console;
    code.Make<MidiPlayer>(std::move(voices), DenseSong(), 1, console);
    if (code.Prepare(kBlock, kRate, 1) != 0) {
        state.SkipWithError("prepare failed");
        return;
    }
    for (auto _ : state) {
        code.BeginBlock(kBlock);
        code.Run(kBlock);
    }
    state.SetItemsProcessed(state.iterations() * kBlock);
    state.counters["realtime_factor"] = benchmark::Counter(
        static_cast<double>(state.iterations()) * kBlock / kRate, benchmark::Counter::kIsRate);
}

void BothBackends(benchmark::internal::Benchmark* b) {
    b->Arg(0);
    if (NativeBackendAvailable()) b->Arg(1);
}

BENCHMARK(BM_SongPlayback)->Apply(BothBackends)->Iterations(kBlocks)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
