// Many random graphs of arithmetic, reference and sink nodes, with feedback
// through forward references and timed value changes, run on the portable and
// the native backend: every sample and every byte written must agree. Random
// graphs without feedback are also checked against the fixed-point rules
// evaluated on the host.
#include <gtest/gtest.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <functional>
#include <map>
#include <random>

#include "tests/support/engine_harness.h"
#include "vard/engine/arithmetic_nodes.h"
#include "vard/engine/reference_nodes.h"
#include "vard/engine/sink_nodes.h"

namespace vard::test {
namespace {

struct Outcome {
    std::vector<std::vector<std::int32_t>> probes;
    std::vector<std::uint8_t> file;
    int error = 0;
};

// Chooses a value one of three ways, each about equally often: an entry of the fixed edge-value
// table, a uniform value in [-65536, 65535] (131072 values shifted down by 65536), or a full
// random 32-bit word. Every call consumes one or two draws from rng, so the order of calls decides
// every later draw.
std::int32_t Interesting(std::mt19937& rng) {
    static const std::int32_t special[] = {0,      1,      -1,      16384,     -16384,  32767,
                                           32768,  -32768, 98304,   65536,     INT_MIN, INT_MAX,
                                           -65536, 49152,  1 << 30, -(1 << 30)};
    switch (rng() % 3) {
        case 0:
            return special[rng() % std::size(special)];
        case 1:
            return static_cast<std::int32_t>(rng() % 131072) - 65536;
        default:
            return static_cast<std::int32_t>(rng());
    }
}

// Filled in by BuildAndRun so the caller can see the block layout. Every entry of lengths is
// between 1 and blockLength, and renderFlags is passed unchanged to Prepare.
struct Plan {
    std::int32_t blockLength;
    std::vector<std::int32_t> lengths;
    std::uint16_t renderFlags;
};

// Builds the same graph for the same seed on any code buffer.
Outcome BuildAndRun(BackendKind kind, std::uint32_t seed, Plan& plan) {
    // Every draw from rng below happens in an order that depends only on the seed and earlier
    // draws, never on the backend, so both backends get the same graph, block plan and value
    // changes.
    Engine engine(kind);
    CodeBuffer& code = engine.code;
    std::mt19937 rng(seed);
    auto pick = [&](std::size_t n) { return static_cast<std::size_t>(rng() % n); };

    // blockLength is 1..48 and there are 3..5 blocks. Each block is full length with chance 3/4
    // and otherwise 1..blockLength samples long.
    plan.blockLength = 1 + static_cast<std::int32_t>(rng() % 48);
    plan.lengths.clear();
    const int blocks = 3 + static_cast<int>(rng() % 3);
    for (int b = 0; b < blocks; ++b) {
        plan.lengths.push_back(rng() % 4 == 0
                                   ? 1 + static_cast<std::int32_t>(rng() % plan.blockLength)
                                   : plan.blockLength);
    }
    plan.renderFlags = static_cast<std::uint16_t>(rng() % 2);

    std::uint16_t table = 0;
    // One table of 131072 random bytes is shared by every TransformNode in the graph.
    engine.pool.AllocPoolBlock(131072, table);
    std::uint8_t* t = engine.pool.Bytes() + engine.pool.BlockOffset(table);
    for (std::uint32_t i = 0; i < 131072; ++i) t[i] = static_cast<std::uint8_t>(rng());

    std::vector<SignalNode*> nodes;
    std::vector<ForwardNode*> forwards;
    std::vector<MidiNode*> midis;
    // The graph has 6..45 nodes.
    const int count = 6 + static_cast<int>(rng() % 40);
    for (int i = 0; i < count; ++i) {
        SignalNode* made = nullptr;
        // While fewer than two nodes exist, only kinds 0..4 are drawn, which take no inputs.
        // pick(14) yields 0..13, and 13 falls to the SecNode default.
        const std::size_t kind = nodes.size() < 2 ? pick(5) : pick(14);
        // any() only returns nodes made earlier, so the graph is acyclic apart from the forward
        // references.
        auto any = [&] { return nodes[pick(nodes.size())]; };
        switch (kind) {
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
            case 3: {
                MidiNode* m = code.Make<MidiNode>(Interesting(rng));
                midis.push_back(m);
                made = m;
                break;
            }
            case 4: {
                ForwardNode* f = code.Make<ForwardNode>();
                forwards.push_back(f);
                made = f;
                break;
            }
            case 5:
            case 6: {
                SumNode* s = code.Make<SumNode>(any(), any());
                // Zero to two extra inputs, giving sums of 2 to 4 operands.
                for (std::size_t k = pick(3); k > 0; --k) s->AddInput(any());
                made = s;
                break;
            }
            case 7:
            case 8: {
                // Constant factors of every kind, including powers of two.
                SignalNode* right = any();
                // Half the time the constant operand is a fresh ConstNode: a power of two 1 <<
                // 0..31 or an Interesting value, negated in two's complement a third of the time.
                // For example, pick(32) = 31 gives k = 0x80000000, and 0u - k is again 0x80000000,
                // so the factor is INT_MIN either way.
                if (rng() % 2 == 0) {
                    const std::uint32_t k = rng() % 2 == 0
                                                ? 1u << pick(32)
                                                : static_cast<std::uint32_t>(Interesting(rng));
                    right = code.Make<ConstNode>(
                        static_cast<std::int32_t>(rng() % 3 == 0 ? 0u - k : k));
                }
                // The order is random so that both constant-left and constant-right products
                // occur.
                made = rng() % 2 == 0 ? code.Make<ProductNode>(any(), right)
                                      : code.Make<ProductNode>(right, any());
                break;
            }
            case 9:
            case 10:
                made = code.Make<CompNode>(any(), any(), any(), any());
                break;
            case 11:
                made = code.Make<AbsNode>(any());
                break;
            case 12:
                // The last argument is 0..15.
                made = code.Make<TransformNode>(any(), table, static_cast<std::uint8_t>(pick(16)));
                break;
            default:
                // The argument is a float in [0, 0.999] in steps of 0.001.
                made = code.Make<SecNode>(static_cast<float>(pick(1000)) / 1000.0f);
                break;
        }
        nodes.push_back(made);
    }
    // Every forward reference names a node made after it (possibly another
    // forward reference), which closes cycles through later nodes.
    for (ForwardNode* f : forwards) {
        // Finds f's own position among the nodes.
        std::size_t at = 0;
        while (nodes[at] != f) ++at;
        // later counts the nodes made after f. When f is the last node, the target is any node,
        // which may be f itself. For example, with 10 nodes and f at index 9, later = 0 and the
        // target is one of all 10.
        const std::size_t later = nodes.size() - at - 1;
        f->SetTarget(later > 0 ? nodes[at + 1 + pick(later)] : nodes[pick(nodes.size())]);
    }

    Outcome out;
    std::vector<ProbeNode*> probes;
    // One to four probes, each on a random node.
    for (std::size_t k = 1 + pick(4); k > 0; --k)
        probes.push_back(code.Make<ProbeNode>(nodes[pick(nodes.size())]));
    std::FILE* file = std::tmpfile();
    // If no temporary file can be made, the outcome is empty with error 0.
    if (file == nullptr) return out;
    std::vector<SignalNode*> channels{nodes[pick(nodes.size())]};
    if (rng() % 2 == 0) channels.push_back(nodes[pick(nodes.size())]);
    // The writer gets a duplicate descriptor, so closing it leaves the FILE open for reading back.
    // One or two channels are used, and the last argument is 1 or 2.
    OutFileNode* sink = code.Make<OutFileNode>(SoundWriter::Adopt(dup(fileno(file)), "output"),
                                               channels, static_cast<std::uint8_t>(1 + pick(2)));

    std::vector<ValueChanges::Change> changes;
    // Value changes are drawn only when there is a MidiNode. Each block gets up to four changes at
    // non-decreasing times; the time advances only on half of them, so several changes can share a
    // time. The first time that reaches the block's length ends that block's changes.
    for (int b = 0; b < blocks && !midis.empty(); ++b) {
        std::int32_t time = 0;
        for (std::size_t k = pick(5); k > 0; --k) {
            if (rng() % 2 == 0)
                time += static_cast<std::int32_t>(pick(static_cast<std::size_t>(plan.lengths[b])));
            if (time >= plan.lengths[b]) break;
            changes.push_back({b, midis[pick(midis.size())], Interesting(rng), time});
        }
    }
    // The ValueChanges node is made even when the list is empty.
    code.Make<ValueChanges>(changes);

    // Prepare uses the largest block length and a 22050 sample rate. Each block is then begun and
    // run with its own length, and the first nonzero code stops the loop.
    out.error = code.Prepare(plan.blockLength, 22050.0, plan.renderFlags);
    for (std::size_t b = 0; b < plan.lengths.size() && out.error == 0; ++b) {
        out.error = code.BeginBlock(plan.lengths[b]);
        if (out.error == 0 && !code.Run(plan.lengths[b])) out.error = 1;
    }
    // Probe samples are collected even after a failure, so failing runs still yield comparable
    // outcomes.
    for (ProbeNode* p : probes) out.probes.push_back(p->samples);
    // Closing the writer comes before reading the file back, so the bytes it wrote are in the
    // file. A failed close sets error to 2 whatever came before.
    if (!sink->writer()->Close()) out.error = 2;
    // The duplicate descriptor shares the file offset with the FILE, so the read has to start
    // again from the beginning.
    std::rewind(file);
    int c;
    while ((c = std::fgetc(file)) != EOF) out.file.push_back(static_cast<std::uint8_t>(c));
    std::fclose(file);
    return out;
}

TEST(Differential, BackendsAgreeOnRandomGraphs) {
    if (!NativeBackendAvailable()) GTEST_SKIP() << "no native backend in this build";
    int compared = 0;
    // Seeds 1..400 each build the same graph twice, once per backend, with separate Plans. Only
    // runs where both backends report no error are compared.
    for (std::uint32_t seed = 1; seed <= 400; ++seed) {
        Plan interpPlan, nativePlan;
        const Outcome interp = BuildAndRun(BackendKind::Interp, seed, interpPlan);
        const Outcome native = BuildAndRun(BackendKind::Native, seed, nativePlan);
        ASSERT_EQ(interp.error, native.error) << "seed " << seed;
        if (interp.error != 0) continue;
        ++compared;
        ASSERT_EQ(interp.probes.size(), native.probes.size()) << "seed " << seed;
        for (std::size_t p = 0; p < interp.probes.size(); ++p) {
            ASSERT_EQ(interp.probes[p], native.probes[p]) << "seed " << seed << " probe " << p;
        }
        ASSERT_EQ(interp.file, native.file) << "seed " << seed;
        std::size_t expectedBytes = 0;
        for (std::int32_t l : interpPlan.lengths) expectedBytes += static_cast<std::size_t>(l);
        // The file size must be a whole multiple of the total number of samples run. For example,
        // lengths {5, 5, 2} give 12, so a 48-byte file passes and a 50-byte file fails.
        ASSERT_EQ(interp.file.size() % expectedBytes, 0u) << "whole frames for every sample run";
    }
    // Nearly every graph prepares; a few have forward chains without a value.
    EXPECT_GT(compared, 300);
}

// The value of each sample s of a block is values[s]: the same in every block,
// whatever reaches the node.
class IndexedNode : public SignalNode {
  public:
    // The test below gives every IndexedNode exactly as many values as the block length, so At and
    // the emitted load stay in range.
    IndexedNode(CodeBuffer& owner, std::vector<std::int32_t> values)
        : SignalNode(owner), values_(std::move(values)) {}
    void AllocBuffers() override {
        // Reserves 4 bytes per value.
        handle_ = owner_.AllocBlock(static_cast<std::uint32_t>(values_.size() * 4));
    }
    void InitState() override {
        // Writes each value least significant byte first. For example, 0x01020304 becomes the
        // bytes 04 03 02 01.
        std::uint8_t* p = owner_.pool().Bytes() + owner_.pool().BlockOffset(handle_);
        for (std::size_t i = 0; i < values_.size(); ++i) {
            for (int b = 0; b < 4; ++b)
                p[4 * i + b] =
                    static_cast<std::uint8_t>(static_cast<std::uint32_t>(values_[i]) >> (8 * b));
        }
    }
    // Sets kUsesSampleIndex, because EmitValue indexes through Reg::S.
    void Link() override { owner_.SetEmitFlags(CodeBuffer::kUsesSampleIndex); }
    void EmitValue() override {
        MemRef at;
        at.index = Reg::S;
        at.scale = 4;
        // The address is the block offset plus 4 × S, so sample s reads values[s].
        at.disp = static_cast<std::int32_t>(owner_.pool().BlockOffset(handle_));
        Emit().LoadMem(Reg::A, at, Width::Dword, false);
    }
    // The host-side value for sample s. s must be below values_.size().
    std::int32_t At(std::size_t s) const { return values_[s]; }

  private:
    std::vector<std::int32_t> values_;
    std::uint16_t handle_ = 0;
};

// A node as the host sees it: whether it folds to a constant, and its value
// in sample s.
struct Model {
    // isConst tells whether the node folds to a constant; value gives the expected sample of the
    // node.
    bool isConst = false;
    std::function<std::int32_t(std::size_t)> value;
};

// Keeps the low 32 bits of v as a two's-complement value. For example, 0x100000001 gives 1 and
// 0xFFFFFFFF gives -1.
std::int32_t Wrap(std::int64_t v) {
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(static_cast<std::uint64_t>(v)));
}

// floor(x * k / 32768) reduced to 32 bits: every product, whatever its
// operands.
std::int32_t ProductByConstant(std::int32_t x, std::int32_t k) {
    // The right shift of the signed 64-bit product rounds toward minus infinity. For example, x =
    // -1 and k = 1 give -1, not 0, and 32768 × 32768 gives 32768.
    return Wrap((std::int64_t{x} * k) >> 15);
}

TEST(Differential, AcyclicGraphsFollowTheFixedPointRules) {
    for (BackendKind kind : RunnableBackends()) {
        for (std::uint32_t seed = 1; seed <= 150; ++seed) {
            // Multiplying the seed gives streams that differ from the other test's seeds 1..400.
            std::mt19937 rng(seed * 7919u);
            auto pick = [&](std::size_t n) { return static_cast<std::size_t>(rng() % n); };
            Engine engine(kind);
            CodeBuffer& code = engine.code;
            // Blocks are 1..24 samples, and every IndexedNode holds exactly that many values.
            const auto length = static_cast<std::int32_t>(1 + pick(24));
            std::uint16_t table = 0;
            // The host model of TransformNode reads these same table bytes through t.
            ASSERT_TRUE(engine.pool.AllocPoolBlock(131072, table));
            const std::uint8_t* t = engine.pool.Bytes() + engine.pool.BlockOffset(table);
            for (std::uint32_t i = 0; i < 131072; ++i)
                engine.pool.Bytes()[engine.pool.BlockOffset(table) + i] =
                    static_cast<std::uint8_t>(rng());

            std::vector<SignalNode*> nodes;
            std::map<const SignalNode*, Model> models;
            auto model = [&](SignalNode* n) -> const Model& { return models.at(n); };
            const int count = 4 + static_cast<int>(pick(40));
            for (int i = 0; i < count; ++i) {
                auto any = [&] { return nodes[pick(nodes.size())]; };
                SignalNode* made = nullptr;
                Model m;
                // The first two nodes are constants or indexed nodes. pick(9) yields 0..8, and 8
                // falls to the TransformNode default.
                switch (nodes.size() < 2 ? pick(2) : pick(9)) {
                    case 0: {
                        const std::int32_t k =
                            rng() % 2 == 0
                                ? static_cast<std::int32_t>((rng() % 2 ? 0u - 1u : 1u) << pick(32))
                                : Interesting(rng);
                        made = code.Make<ConstNode>(k);
                        m = {true, [k](std::size_t) { return k; }};
                        break;
                    }
                    case 1: {
                        std::vector<std::int32_t> v(static_cast<std::size_t>(length));
                        for (std::int32_t& x : v) x = Interesting(rng);
                        IndexedNode* n = code.Make<IndexedNode>(v);
                        made = n;
                        m = {false, [n](std::size_t s) { return n->At(s); }};
                        break;
                    }
                    case 2:
                    case 3: {
                        SumNode* sum = code.Make<SumNode>(any(), any());
                        for (std::size_t k = pick(3); k > 0; --k) sum->AddInput(any());
                        std::vector<Model> in;
                        bool all = true;
                        // The inputs are read back from the node, so the extra inputs added by
                        // AddInput are included.
                        for (SignalNode* x : sum->inputs()) {
                            in.push_back(model(x));
                            all = all && model(x).isConst;
                        }
                        made = sum;
                        // Unsigned addition wraps to 32 bits. The sum is a constant only when
                        // every input is.
                        m = {all, [in](std::size_t s) {
                                 std::uint32_t total = 0;
                                 for (const Model& x : in)
                                     total += static_cast<std::uint32_t>(x.value(s));
                                 return static_cast<std::int32_t>(total);
                             }};
                        break;
                    }
                    case 4:
                    case 5: {
                        SignalNode* left = nodes[pick(nodes.size())];
                        SignalNode* right = nodes[pick(nodes.size())];
                        const Model a = model(left), b = model(right);
                        made = code.Make<ProductNode>(left, right);
                        // A product folds to a constant when either side is a constant zero or
                        // when both sides are constant.
                        const bool zero =
                            (a.isConst && a.value(0) == 0) || (b.isConst && b.value(0) == 0);
                        const bool both = a.isConst && b.isConst;
                        m.isConst = zero || both;
                        m.value = [a, b, zero, both](std::size_t s) -> std::int32_t {
                            // Every branch computes floor(a × b / 32768) in 32 bits, with the
                            // constant side passed as k. The zero branch returns 0, which is the
                            // same value.
                            if (both) return ProductByConstant(a.value(s), b.value(s));
                            if (zero) return 0;
                            if (b.isConst) return ProductByConstant(a.value(s), b.value(s));
                            if (a.isConst) return ProductByConstant(b.value(s), a.value(s));
                            return Wrap((std::int64_t{a.value(s)} * b.value(s)) >> 15);
                        };
                        break;
                    }
                    case 6: {
                        SignalNode* in[4] = {any(), any(), any(), any()};
                        made = code.Make<CompNode>(in[0], in[1], in[2], in[3]);
                        const Model a = model(in[0]), b = model(in[1]), c = model(in[2]),
                                    d = model(in[3]);
                        m = {a.isConst && b.isConst && c.isConst && d.isConst,
                             [a, b, c, d](std::size_t s) {
                                 // Signed comparison: a = -1 and b = 0 select d.
                                 return a.value(s) > b.value(s) ? c.value(s) : d.value(s);
                             }};
                        break;
                    }
                    case 7: {
                        SignalNode* x = any();
                        made = code.Make<AbsNode>(x);
                        const Model a = model(x);
                        m = {a.isConst, [a](std::size_t s) {
                                 const std::uint32_t v = static_cast<std::uint32_t>(a.value(s));
                                 // Negation is done unsigned, so INT_MIN maps to itself.
                                 return static_cast<std::int32_t>(a.value(s) < 0 ? 0u - v : v);
                             }};
                        break;
                    }
                    default: {
                        SignalNode* x = any();
                        const auto bits = static_cast<std::uint8_t>(pick(16));
                        made = code.Make<TransformNode>(x, table, bits);
                        const Model a = model(x);
                        m = {a.isConst, [a, bits, t](std::size_t s) {
                                 // The low 16 bits are shifted right by 15 - bits to give the
                                 // entry index e. bits = 0 leaves only the top bit (e is 0 or 1),
                                 // and bits = 15 allows e up to 65535. Entries are two bytes, low
                                 // byte first, so 2e + 1 is at most 131071 and stays within the
                                 // table. The entry is read as a signed 16-bit value.
                                 const std::uint32_t u =
                                     static_cast<std::uint32_t>(a.value(s)) & 0xFFFFu;
                                 const std::uint32_t e = u >> (15 - bits);
                                 return std::int32_t{static_cast<std::int16_t>(
                                     static_cast<std::uint16_t>(t[2 * e] | t[2 * e + 1] << 8))};
                             }};
                        break;
                    }
                }
                nodes.push_back(made);
                models.emplace(made, m);
            }
            std::vector<std::pair<ProbeNode*, SignalNode*>> probes;
            for (std::size_t k = 1 + pick(4); k > 0; --k) {
                SignalNode* n = nodes[pick(nodes.size())];
                probes.emplace_back(code.Make<ProbeNode>(n), n);
            }
            // Two blocks are run, and the model repeats every block, so sample s is checked
            // against model sample s % length. For example, with length 5, sample 7 is checked
            // against model sample 2.
            ASSERT_TRUE(RunBlocks(code, length, 2)) << "seed " << seed;
            for (const auto& [probe, node] : probes) {
                const Model& m = model(node);
                for (std::size_t s = 0; s < probe->samples.size(); ++s) {
                    ASSERT_EQ(probe->samples[s], m.value(s % static_cast<std::size_t>(length)))
                        << BackendName(kind) << " seed " << seed << " sample " << s;
                }
            }
        }
    }
}

}  // namespace
}  // namespace vard::test
