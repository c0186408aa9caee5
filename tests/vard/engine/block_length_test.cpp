// Random programs with timed changes given in absolute sample times, as a song
// gives them: values, frequencies and gates of oscillators and samples. Every
// node is watched by a probe, so every node is reached in every sample and
// always in the same order; under that condition the program's output may not
// depend on how the run is cut into blocks. Each program runs at several
// block lengths on every backend, and every probe and the output file must
// come out the same.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <random>

#include "tests/support/sources_engine_harness.h"
#include "vard/engine/arithmetic_nodes.h"
#include "vard/engine/average_delay_nodes.h"
#include "vard/engine/reference_nodes.h"
#include "vard/engine/sample_nodes.h"
#include "vard/engine/sink_nodes.h"
#include "vard/engine/sound_writer.h"
#include "vard/engine/wave_nodes.h"

namespace vard::test {
namespace {

// One change at an absolute sample time.
struct TimedChange {
    enum Kind { Value, Frequency, GateOn, GateOff };
    std::int64_t time;
    Kind kind;
    SignalNode* node;
    std::int32_t value;
    float frequency;
};

// Delivers the changes that fall into each block at their offsets in it,
// as the MIDI player does; made last, so its reset runs after every other.
class Timeline : public SignalNode {
  public:
    Timeline(CodeBuffer& owner, std::vector<TimedChange> changes)
        : SignalNode(owner), changes_(std::move(changes)) {}
    void ResetForBlock() override {
        ResetCounts();
        const std::int64_t end = start_ + owner_.blockLength();
        for (; next_ < changes_.size() && changes_[next_].time < end; ++next_) {
            const TimedChange& c = changes_[next_];
            const auto at = static_cast<std::int32_t>(c.time - start_);
            switch (c.kind) {
                case TimedChange::Value:
                    c.node->SetValueAt(c.value, at);
                    break;
                case TimedChange::Frequency:
                    c.node->SetParamAt(c.frequency, at);
                    break;
                case TimedChange::GateOn:
                case TimedChange::GateOff:
                    c.node->GateAt(c.kind == TimedChange::GateOn, at);
                    break;
            }
        }
        start_ = end;
    }
    void EmitValue() override { Emit().LoadImm(Reg::A, 0); }

  private:
    std::vector<TimedChange> changes_;
    std::size_t next_ = 0;
    std::int64_t start_ = 0;
};

std::int32_t Interesting(std::mt19937& rng) {
    static const std::int32_t special[] = {0,      1,      -1,      16384, -16384,    32767,
                                           32768,  -32768, 98304,   65536, INT_MIN,   INT_MAX,
                                           -65536, 49152,  1 << 30, 3,     -(1 << 30)};
    switch (rng() % 3) {
        case 0:
            return special[rng() % std::size(special)];
        case 1:
            return static_cast<std::int32_t>(rng() % 131072) - 65536;
        default:
            return static_cast<std::int32_t>(rng());
    }
}

struct Outcome {
    std::vector<std::vector<std::int32_t>> probes;
    std::vector<std::uint8_t> file;
    int error = 0;
    std::size_t kept = 0;        // blocks that kept the last program
    std::size_t mismatches = 0;  // of these, ones whose code would have differed
};

constexpr double kRate = 22050.0;

// Builds the program of seed on a fresh engine and runs samples samples in
// blocks of at most blockLength.
// How the code buffer treats a block whose code would come out as the last
// one's: write it anyway, keep the program, or keep it and check that writing
// it anew gives the same code.
enum class Programs { Write, Keep, Check };

Outcome RunProgram(BackendKind kind, std::uint32_t seed, std::int32_t blockLength,
                   std::int64_t& samples, Programs programs) {
    Engine engine(kind, 1u << 22);
    CodeBuffer& code = engine.code;
    std::mt19937 rng(seed);
    auto pick = [&](std::size_t n) { return static_cast<std::size_t>(rng() % n); };
    samples = 150 + static_cast<std::int64_t>(pick(450));
    const std::uint16_t flags = static_cast<std::uint16_t>(pick(4));  // clip, quality

    std::uint16_t table = 0;
    engine.pool.AllocPoolBlock(131072, table);
    std::uint8_t* t = engine.pool.Bytes() + engine.pool.BlockOffset(table);
    for (std::uint32_t i = 0; i < 131072; ++i) t[i] = static_cast<std::uint8_t>(rng());

    std::vector<SignalNode*> nodes;
    std::vector<ForwardNode*> forwards;
    std::vector<SignalNode*> values, frequencies, gates;
    std::vector<DelayNode*> delays;
    const int count = 6 + static_cast<int>(pick(36));
    for (int i = 0; i < count; ++i) {
        SignalNode* made = nullptr;
        auto any = [&] { return nodes[pick(nodes.size())]; };
        switch (nodes.size() < 2 ? pick(5) : pick(20)) {
            case 0:
                made = code.Make<ConstNode>(Interesting(rng));
                break;
            case 1: {
                std::vector<std::int32_t> v(1 + pick(9));
                for (std::int32_t& x : v) x = Interesting(rng);
                made = code.Make<ValuesNode>(v);
                break;
            }
            case 2:
                made = code.Make<RampNode>(Interesting(rng), Interesting(rng));
                break;
            case 3:
                made = code.Make<MidiNode>(Interesting(rng));
                values.push_back(made);
                break;
            case 4: {
                ForwardNode* f = code.Make<ForwardNode>();
                forwards.push_back(f);
                made = f;
                break;
            }
            case 5:
            case 6: {
                SumNode* s = code.Make<SumNode>(any(), any());
                for (std::size_t k = pick(3); k > 0; --k) s->AddInput(any());
                made = s;
                break;
            }
            case 7:
            case 8:
                made = code.Make<ProductNode>(any(), any());
                break;
            case 9:
                made = code.Make<CompNode>(any(), any(), any(), any());
                break;
            case 10:
                made = code.Make<AbsNode>(any());
                break;
            case 11:
                made = code.Make<TransformNode>(any(), table, static_cast<std::uint8_t>(pick(16)));
                break;
            case 12:
                made = code.Make<SecNode>(static_cast<float>(pick(1000)) / 1000.0f);
                break;
            case 13: {
                DeltaNode* d = code.Make<DeltaNode>(static_cast<float>(pick(5000)));
                frequencies.push_back(d);
                made = d;
                break;
            }
            case 14:
            case 15: {
                static const std::uint16_t kinds[] = {1, 2, 3, 4, 129, 130, 131, 132};
                SignalNode* increment = any();
                if (rng() % 2 == 0) {
                    DeltaNode* d = code.Make<DeltaNode>(static_cast<float>(pick(5000)));
                    frequencies.push_back(d);
                    increment = d;
                }
                made = code.Make<WavegenNode>(kinds[pick(std::size(kinds))], increment);
                gates.push_back(made);
                break;
            }
            case 16:
                made = code.Make<AverageNode>(any(), static_cast<std::uint16_t>(1 + pick(20)));
                break;
            case 17:
            case 18: {
                const float seconds = static_cast<float>(1 + pick(40)) / 22050.0f;
                DelayNode* d =
                    code.Make<DelayNode>(any(), seconds, rng() % 2 == 0 ? any() : nullptr);
                delays.push_back(d);
                made = d;
                if (rng() % 2 == 0) {
                    nodes.push_back(made);
                    made = code.Make<DelayTapNode>(
                        d, seconds * static_cast<float>(1 + pick(4)) / 4.0f);
                }
                break;
            }
            default: {
                // A sample of 8 or 16 bits, one or two channels, looping or
                // not, at a rate that notes retune.
                const std::uint8_t bytes = static_cast<std::uint8_t>(1 + pick(2));
                const std::uint16_t channels = static_cast<std::uint16_t>(1 + pick(2));
                std::vector<std::uint8_t> data(bytes * channels * (2 + pick(300)));
                for (std::uint8_t& b : data) b = static_cast<std::uint8_t>(rng());
                const std::int32_t frames =
                    static_cast<std::int32_t>(data.size() / (bytes * channels));
                const std::int32_t loop =
                    rng() % 2 == 0 ? -1 : static_cast<std::int32_t>(pick(frames));
                PitchNode* rate =
                    code.Make<PitchNode>(static_cast<float>(4000 + pick(40000)), 440.0f);
                frequencies.push_back(rate);
                SampleNode* sample = code.Make<SampleNode>(
                    bytes, channels, rate, PoolBytes(engine.pool, data), frames, loop);
                gates.push_back(sample);
                made = code.Make<SampleChannelNode>(sample,
                                                    static_cast<std::uint16_t>(pick(channels)));
                break;
            }
        }
        nodes.push_back(made);
    }
    // Forward references name later nodes (possibly other forward
    // references), which closes cycles.
    for (ForwardNode* f : forwards) {
        const std::size_t at =
            static_cast<std::size_t>(std::find(nodes.begin(), nodes.end(), f) - nodes.begin());
        const std::size_t later = nodes.size() - at - 1;
        f->SetTarget(later > 0 ? nodes[at + 1 + pick(later)] : nodes[pick(nodes.size())]);
    }

    // The file sink comes before the probes, so it is written after them and
    // only loads values the probes computed.
    std::FILE* file = std::tmpfile();
    Outcome out;
    if (file == nullptr) {
        out.error = -1;
        return out;
    }
    std::vector<SignalNode*> channels{nodes[pick(nodes.size())]};
    if (rng() % 2 == 0) channels.push_back(nodes[pick(nodes.size())]);
    OutFileNode* sink =
        code.Make<OutFileNode>(SoundWriter::Adopt(dup(fileno(file)), "output"), channels,
                               static_cast<std::uint8_t>(1 + pick(2)), rng() % 2 == 0);
    // Probes in reverse, so that the first node is computed first in every
    // sample, then the second, and so on, whatever folds in a block.
    std::vector<ProbeNode*> probes;
    for (std::size_t k = nodes.size(); k-- > 0;) probes.push_back(code.Make<ProbeNode>(nodes[k]));

    std::vector<TimedChange> changes;
    for (std::size_t k = pick(40); k > 0; --k) {
        TimedChange c{static_cast<std::int64_t>(pick(static_cast<std::size_t>(samples))),
                      TimedChange::Value, nullptr, 0, 0.0f};
        const std::size_t what = pick(3);
        if (what == 0 && !values.empty()) {
            c.node = values[pick(values.size())];
            c.value = Interesting(rng);
        } else if (what == 1 && !frequencies.empty()) {
            c.kind = TimedChange::Frequency;
            c.node = frequencies[pick(frequencies.size())];
            c.frequency = static_cast<float>(pick(8000)) + 0.25f * static_cast<float>(pick(4));
        } else if (!gates.empty()) {
            c.kind = rng() % 3 == 0 ? TimedChange::GateOff : TimedChange::GateOn;
            c.node = gates[pick(gates.size())];
        } else {
            continue;
        }
        changes.push_back(c);
    }
    std::stable_sort(changes.begin(), changes.end(),
                     [](const TimedChange& a, const TimedChange& b) { return a.time < b.time; });
    code.Make<Timeline>(changes);

    code.SetKeepPrograms(programs != Programs::Write);
    code.SetCheckKeptPrograms(programs == Programs::Check);
    out.error = code.Prepare(blockLength, kRate, flags);
    for (std::int64_t done = 0; done < samples && out.error == 0;) {
        const auto length =
            static_cast<std::int32_t>(std::min<std::int64_t>(blockLength, samples - done));
        out.error = code.BeginBlock(length);
        if (out.error == 0 && !code.Run(length)) out.error = 1;
        done += length;
    }
    for (ProbeNode* p : probes) out.probes.push_back(p->samples);
    out.kept = code.programsKept();
    out.mismatches = code.keptProgramMismatches();
    if (!sink->writer()->Close()) out.error = 2;
    code.Release();
    std::rewind(file);
    int c;
    while ((c = std::fgetc(file)) != EOF) out.file.push_back(static_cast<std::uint8_t>(c));
    return out;
}

// Written every block on the portable backend at the longest block length,
// then at every length on every backend with programs kept where their code
// would come out the same; at one length every kept program is also written
// anew, and must come out the same.
TEST(BlockLength, RandomProgramsGiveTheSameOutputAtEveryBlockLengthAndOnEveryBackend) {
    const std::int32_t lengths[] = {8192, 1, 37, 64, 100};
    int compared = 0;
    std::size_t kept = 0;
    for (std::uint32_t seed = 1; seed <= 60; ++seed) {
        std::int64_t samples = 0;
        const Outcome reference =
            RunProgram(BackendKind::Interp, seed, lengths[0], samples, Programs::Write);
        if (reference.error != 0) continue;  // a forward chain without a value
        ++compared;
        ASSERT_FALSE(reference.file.empty()) << "seed " << seed;
        for (BackendKind kind : RunnableBackends()) {
            for (std::int32_t length : lengths) {
                const Programs programs = length == 37 ? Programs::Check : Programs::Keep;
                const Outcome other = RunProgram(kind, seed, length, samples, programs);
                ASSERT_EQ(other.error, 0) << "seed " << seed;
                EXPECT_EQ(other.mismatches, 0u)
                    << "seed " << seed << ", " << BackendName(kind) << ": a kept program differs";
                kept += other.kept;
                for (std::size_t p = 0; p < reference.probes.size(); ++p) {
                    ASSERT_EQ(other.probes[p], reference.probes[p])
                        << "seed " << seed << ", " << BackendName(kind) << ", block length "
                        << length << ", node " << reference.probes.size() - 1 - p;
                }
                ASSERT_EQ(other.file, reference.file)
                    << "seed " << seed << ", " << BackendName(kind) << ", block length " << length;
            }
        }
    }
    EXPECT_GT(compared, 40);
    EXPECT_GT(kept, 1000u) << "short blocks without changes keep their program";
}

}  // namespace
}  // namespace vard::test
