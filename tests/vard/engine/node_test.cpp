// Arithmetic and reference nodes run on every backend this build has: exact
// samples for products, sums, comp, abs, transform, feedback through forward
// references, sec and MIDI values changed by timed events.
#include <gtest/gtest.h>

#include <climits>
#include <functional>

#include "tests/support/engine_harness.h"
#include "vard/engine/arithmetic_nodes.h"
#include "vard/engine/reference_nodes.h"

namespace vard::test {
namespace {

class NodeTest : public ::testing::TestWithParam<BackendKind> {
  protected:
    // Constant node holding v. Both helpers allocate through code, so every node lives in the same
    // CodeBuffer the run uses.
    ConstNode* K(std::int32_t v) { return code.Make<ConstNode>(v); }
    // Node that emits the listed values in turn. The tests index it modulo its length across
    // blocks, so the sequence repeats rather than stopping.
    ValuesNode* V(std::vector<std::int32_t> v) { return code.Make<ValuesNode>(std::move(v)); }
    // Runs blocks and answers what a probe on node saw.
    std::vector<std::int32_t> Samples(SignalNode* node, std::int32_t length, int blocks = 1) {
        // The probe must exist before RunBlocks so that it is part of the prepared program;
        // samples then holds length*blocks values in order.
        ProbeNode* probe = code.Make<ProbeNode>(node);
        EXPECT_TRUE(RunBlocks(code, length, blocks));
        return probe->samples;
    }

    // engine must be declared before code: members initialise in declaration order, so the
    // reference binds to an engine.code that is already built.
    Engine engine{GetParam()};
    CodeBuffer& code = engine.code;
};

// x is the signal operand, factor the constant, and expected the sample the product must give.
struct ProductCase {
    std::int32_t x, factor, expected;
};

TEST_P(NodeTest, ProductByConstantFollowsTheFixedPointRule) {
    // With 32768 as 1.0, each result is floor(x*factor / 32768) kept to 32 bits. For example,
    // 3*16384 = 49152 is 1.5 and floors to 1, while -3 gives -1.5, which floors to -2. Likewise
    // 5*INT_MIN gives -327680, which is -(5<<16).
    const ProductCase cases[] = {
        {12345, 32768, 12345},       // 1.0: the operand itself
        {-7, -32768, 7},             // -1.0: a negation
        {INT_MIN, -32768, INT_MIN},  // ... that wraps
        {3, 16384, 1},               // 0.5: arithmetic shift, floors
        {-3, 16384, -2},
        {1, -16384, -1},  // -0.5: the multiply, which floors like every product
        {-3, -16384, 1},
        {1000, 98304, 3000},  // 3.0: the general multiply
        {-1, 98304, -3},
        {1 << 30, 98304, INT_MIN + (1 << 30)},  // wraps at 32 bits
        {7, 3, 0},                              // tiny factor floors towards minus infinity
        {-7, 3, -1},
        {INT_MAX, 65536, -2},      // 2.0: shift left, wraps
        {5, INT_MIN, -(5 << 16)},  // -65536.0
    };
    // All cases share one input sequence, so case i's operand appears at sample i, and only that
    // sample of its probes is checked.
    std::vector<std::int32_t> xs;
    for (const ProductCase& c : cases) xs.push_back(c.x);
    std::vector<ProbeNode*> probes;
    for (const ProductCase& c : cases) {
        // The constant on either side gives the same code.
        probes.push_back(code.Make<ProbeNode>(code.Make<ProductNode>(V(xs), K(c.factor))));
        probes.push_back(code.Make<ProbeNode>(code.Make<ProductNode>(K(c.factor), V(xs))));
    }
    // One block as long as the case table, so sample i of every probe carries case i's x.
    ASSERT_TRUE(RunBlocks(code, static_cast<std::int32_t>(xs.size()), 1));
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        // Probes were pushed in pairs: x*k at index 2i and k*x at 2i+1.
        EXPECT_EQ(probes[2 * i]->samples[i], cases[i].expected) << "x*k, case " << i;
        EXPECT_EQ(probes[2 * i + 1]->samples[i], cases[i].expected) << "k*x, case " << i;
    }
}

TEST_P(NodeTest, ProductOfTwoSignalsFloors) {
    // Each column is one case. -3*16384 and 3*-16384 both give -1.5, floored to -2.
    // INT_MIN*INT_MIN is 2^62, which shifted down 15 is 2^47, whose low 32 bits are 0. 46341*46341
    // = 2147488281 shifts down to 65536.
    ValuesNode* x = V({-3, 3, INT_MIN, 46341, -1});
    ValuesNode* y = V({16384, -16384, INT_MIN, 46341, 1});
    EXPECT_EQ(Samples(code.Make<ProductNode>(x, y), 5),
              (std::vector<std::int32_t>{-2, -2, 0x0, 65536, -1}));
}

TEST_P(NodeTest, ProductOfANodeWithItself) {
    // Squares through one node used as both operands: 181*181 = 32761 is under 32768 and gives 0,
    // while -182*-182 = 33124 gives 1.
    ValuesNode* x = V({181, -182, 32768, 46341});
    EXPECT_EQ(Samples(code.Make<ProductNode>(x, x), 4),
              (std::vector<std::int32_t>{0, 1, 32768, 65536}));
}

// Two constants fold to the product the code computes, rounded down.
TEST_P(NodeTest, ConstantProductsFoldAsTheCodeComputesThem) {
    // Folding must match the running code. 7*49152 = 344064 is 10.5 and floors to 10, and -7 gives
    // -11. INT_MAX*98304 >> 15 is 3*INT_MAX = 6442450941, which wraps to 2147483645.
    const ProductCase cases[] = {
        {3, 16384, 1},   {1, 16384, 0},
        {5, 16384, 2},   {-3, 16384, -2},
        {7, 49152, 10},  {1, -16384, -1},
        {-3, -16384, 1}, {-7, 49152, -11},
        {3, 65536, 6},   {INT_MAX, 98304, 2147483645},
    };
    std::vector<ProbeNode*> probes;
    for (const ProductCase& c : cases) {
        probes.push_back(code.Make<ProbeNode>(code.Make<ProductNode>(K(c.x), K(c.factor))));
    }
    // A zero factor makes the product constant whatever the other side does.
    ProbeNode* zero = code.Make<ProbeNode>(code.Make<ProductNode>(V({5, 6}), K(0)));
    ASSERT_TRUE(RunBlocks(code, 2, 1));
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        // A folded product is the same value at both samples of the block.
        EXPECT_EQ(probes[i]->samples, (std::vector<std::int32_t>(2, cases[i].expected)));
    }
    EXPECT_EQ(zero->samples, (std::vector<std::int32_t>{0, 0}));
}

TEST_P(NodeTest, SumsAddConstantsAsOneImmediateAndWrap) {
    // minusHalf is x - 16384. several is 100 + x - 100 + x = 2x, so INT_MAX doubles and wraps to
    // -2.
    ValuesNode* x = V({0, 16384, INT_MAX});
    ProbeNode* minusHalf = code.Make<ProbeNode>(code.Make<SumNode>(x, K(-16384)));
    SumNode* several = code.Make<SumNode>(K(100), x);
    several->AddInput(K(-100));  // constants cancel: no addition at all
    several->AddInput(x);
    ProbeNode* doubled = code.Make<ProbeNode>(several);
    // A folded sum of two constants still wraps: INT_MAX + 1 gives INT_MIN at every sample.
    ProbeNode* constant = code.Make<ProbeNode>(code.Make<SumNode>(K(INT_MAX), K(1)));
    ASSERT_TRUE(RunBlocks(code, 3, 1));
    EXPECT_EQ(minusHalf->samples, (std::vector<std::int32_t>{-16384, 0, INT_MAX - 16384}));
    EXPECT_EQ(doubled->samples, (std::vector<std::int32_t>{0, 32768, -2}));
    EXPECT_EQ(constant->samples, (std::vector<std::int32_t>(3, INT_MIN)));
}

// Chains of sums are written as one sum; every shape must still give each
// partial sum: nested to either side, a partial sum something else also
// reads, a sum inside a term of another, constants along the chain, and a
// chain through its own forward reference (s = x + (s[n-1] + x)).
TEST_P(NodeTest, ChainsOfSumsGiveEveryPartialSum) {
    const std::vector<std::int32_t> xs{3, -5, INT_MAX, 1000};
    const std::vector<std::int32_t> ys{7, 11, 1, -2000};
    ValuesNode* x = V(xs);
    ValuesNode* y = V(ys);
    auto sum = [this](SignalNode* a, SignalNode* b) { return code.Make<SumNode>(a, b); };
    // Expected sums are computed in 64 bits, then cut to 32 through uint32 to match the code's
    // wrapping adds; for example, 2*INT_MAX + 2*1 gives 0.
    auto wrap = [](std::int64_t v) {
        return static_cast<std::int32_t>(static_cast<std::uint32_t>(v));
    };
    // shared is read by its own probe and twice by a later case, so merging it into a chain must
    // not lose its own value.
    SumNode* shared = sum(y, K(5));
    ProbeNode* sharedProbe = code.Make<ProbeNode>(shared);
    ForwardNode* back = code.Make<ForwardNode>();
    // back reads cycle one sample late, so cycle[n] = cycle[n-1] + 2·x[n], starting from 0: with
    // xs beginning 3, -5, the samples begin 6, -4.
    SumNode* cycle = sum(x, sum(back, x));
    back->SetTarget(cycle);
    // shape labels failures, node is the sum under test, and expected gives the exact sum for one
    // x and y sample.
    struct Case {
        const char* shape;
        SignalNode* node;
        std::function<std::int64_t(std::int64_t, std::int64_t)> expected;
    };
    // K(65536) is 2.0, so the fourth shape is x + 2(y + x) + y = 3x + 3y. The last shape's
    // constants 1, -1 and 7 add to 7.
    const Case cases[] = {
        {"x + (y + (x + y))", sum(x, sum(y, sum(x, y))),
         [](auto a, auto b) { return 2 * a + 2 * b; }},
        {"((x + y) + x) + y", sum(sum(sum(x, y), x), y),
         [](auto a, auto b) { return 2 * a + 2 * b; }},
        {"x + shared + shared", sum(sum(x, shared), shared),
         [](auto a, auto b) { return a + 2 * b + 10; }},
        {"x + 2·(y + x) + y", sum(sum(x, code.Make<ProductNode>(K(65536), sum(y, x))), y),
         [](auto a, auto b) { return 3 * a + 3 * b; }},
        {"(1 + x) + ((y + -1) + 7)", sum(sum(K(1), x), sum(sum(y, K(-1)), K(7))),
         [](auto a, auto b) { return a + b + 7; }},
    };
    std::vector<ProbeNode*> probes;
    for (const Case& c : cases) probes.push_back(code.Make<ProbeNode>(c.node));
    ProbeNode* cycleProbe = code.Make<ProbeNode>(cycle);
    // Two blocks of four: every check covers samples 0 to 7, with xs and ys indexed modulo 4 and
    // the feedback crossing the block boundary.
    ASSERT_TRUE(RunBlocks(code, 4, 2));
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        for (std::size_t n = 0; n < 8; ++n) {
            EXPECT_EQ(probes[i]->samples[n], wrap(cases[i].expected(xs[n % 4], ys[n % 4])))
                << cases[i].shape << ", sample " << n;
        }
    }
    // Replays the feedback recurrence with the same 32-bit wrap the nodes use.
    std::int32_t previous = 0;
    for (std::size_t n = 0; n < 8; ++n) {
        EXPECT_EQ(sharedProbe->samples[n], ys[n % 4] + 5);
        previous = wrap(std::int64_t{previous} + 2 * std::int64_t{xs[n % 4]});
        EXPECT_EQ(cycleProbe->samples[n], previous) << "feedback, sample " << n;
    }
}

TEST_P(NodeTest, CompSelectsWhereAIsGreater) {
    // The INT_MIN/INT_MAX columns check that the comparison is signed: INT_MIN > INT_MAX is false
    // and INT_MAX > INT_MIN is true. Equal zeros pick otherwise.
    const std::vector<std::int32_t> as{1, 2, -1, INT_MIN, INT_MAX, 0};
    const std::vector<std::int32_t> bs{2, 1, 1, INT_MAX, INT_MIN, 0};
    ValuesNode* a = V(as);
    ValuesNode* b = V(bs);
    ValuesNode* c = V({10, 11, 12, 13, 14, 15});
    ValuesNode* d = V({20, 21, 22, 23, 24, 25});
    // The operand arrangements reach every way of comparing: against an
    // immediate, against a value computed earlier in the sample, and after
    // saving the first operand.
    struct Arrangement {
        SignalNode *a, *b, *whenGreater, *otherwise;
    };
    // Selecting b when a > b gives min(a, b), and selecting a gives max(a, b). The last two
    // arrangements compare against a constant on either side.
    const Arrangement arrangements[] = {
        {a, b, c, d}, {a, b, b, a}, {a, b, a, b}, {K(1), b, c, d}, {a, K(0), c, d},
    };
    std::vector<ProbeNode*> probes;
    for (const Arrangement& r : arrangements) {
        probes.push_back(
            code.Make<ProbeNode>(code.Make<CompNode>(r.a, r.b, r.whenGreater, r.otherwise)));
    }
    ASSERT_TRUE(RunBlocks(code, 6, 1));
    for (int s = 0; s < 6; ++s) {
        // CompNode yields whenGreater where a > b, else otherwise. c and d carry the sample index,
        // so the expected selection is 10 + s or 20 + s.
        EXPECT_EQ(probes[0]->samples[s], as[s] > bs[s] ? 10 + s : 20 + s) << s;
        EXPECT_EQ(probes[1]->samples[s], std::min(as[s], bs[s])) << s;
        EXPECT_EQ(probes[2]->samples[s], std::max(as[s], bs[s])) << s;
        EXPECT_EQ(probes[3]->samples[s], 1 > bs[s] ? 10 + s : 20 + s) << s;
        EXPECT_EQ(probes[4]->samples[s], as[s] > 0 ? 10 + s : 20 + s) << s;
    }
}

// With both compared values constant only the selected input is emitted, so
// the other one's state does not advance.
TEST_P(NodeTest, CompOfConstantsEmitsOnlyTheSelectedInput) {
    // a starts at 2, which is greater than 1, so the first block takes first; it starts at 100 and
    // steps by 1 per sample.
    MidiNode* a = code.Make<MidiNode>(2);
    RampNode* first = code.Make<RampNode>(100, 1);
    RampNode* second = code.Make<RampNode>(500, 1);
    ProbeNode* probe = code.Make<ProbeNode>(code.Make<CompNode>(a, K(1), first, second));
    // Prepare and BeginBlock return 0 on success. The blocks are run by hand so that a can change
    // between the two.
    ASSERT_EQ(code.Prepare(3, 22050, 1), 0);
    ASSERT_EQ(code.BeginBlock(3), 0);
    ASSERT_TRUE(code.Run(3));
    a->SetValueAt(0, 0);  // now a <= 1
    ASSERT_EQ(code.BeginBlock(3), 0);
    ASSERT_TRUE(code.Run(3));
    // second starts at 500 in the second block: it emitted nothing in the first, so its state had
    // not advanced past its start value.
    EXPECT_EQ(probe->samples, (std::vector<std::int32_t>{100, 101, 102, 500, 501, 502}));
}

// Negating INT_MIN wraps back to INT_MIN, so abs keeps it, both when computed per sample and when
// folded from a constant.
TEST_P(NodeTest, AbsKeepsTheMostNegativeValue) {
    ProbeNode* variable =
        code.Make<ProbeNode>(code.Make<AbsNode>(V({0, 5, -5, INT_MIN, INT_MAX, -INT_MAX})));
    ProbeNode* folded = code.Make<ProbeNode>(code.Make<AbsNode>(K(INT_MIN)));
    ASSERT_TRUE(RunBlocks(code, 6, 1));
    EXPECT_EQ(variable->samples, (std::vector<std::int32_t>{0, 5, 5, INT_MIN, INT_MAX, INT_MAX}));
    EXPECT_EQ(folded->samples, (std::vector<std::int32_t>(6, INT_MIN)));
}

TEST_P(NodeTest, TransformReadsTheEntryTheLowSixteenBitsSelect) {
    // One table of 65536 distinguishable entries serves every index width.
    std::uint16_t table = 0;
    ASSERT_TRUE(engine.pool.AllocPoolBlock(131072, table));
    std::uint8_t* bytes = engine.pool.Bytes() + engine.pool.BlockOffset(table);
    // Multiplying by an odd number and adding 7 is one-to-one modulo 65536, so every index gets a
    // different entry and a wrong index shows.
    auto entry = [](std::uint32_t i) {
        return static_cast<std::int16_t>(static_cast<std::uint16_t>(i * 40503u + 7u));
    };
    // Entries are stored low byte first.
    for (std::uint32_t i = 0; i < 65536; ++i) {
        const std::uint16_t v = static_cast<std::uint16_t>(entry(i));
        bytes[2 * i] = static_cast<std::uint8_t>(v);
        bytes[2 * i + 1] = static_cast<std::uint8_t>(v >> 8);
    }
    // Only the low 16 bits count: 0x12340005 indexes as 5, and -1 as 0xFFFF.
    const std::vector<std::int32_t> inputs{-32768, 32767, 0, -1, 0x12340005, 4096, -4097};
    // The index is the low 16 bits shifted right by 15 - bits, so bits 0 reaches two entries and
    // bits 15 reaches all 65536.
    const std::uint8_t widths[] = {0, 3, 13, 14, 15};
    std::vector<ProbeNode*> probes;
    for (std::uint8_t bits : widths) {
        probes.push_back(code.Make<ProbeNode>(code.Make<TransformNode>(V(inputs), table, bits)));
    }
    // A constant input is looked up when the program is written.
    ProbeNode* folded = code.Make<ProbeNode>(code.Make<TransformNode>(K(-32768), table, 14));
    const auto length = static_cast<std::int32_t>(inputs.size());
    ASSERT_TRUE(RunBlocks(code, length, 1));
    for (std::size_t w = 0; w < std::size(widths); ++w) {
        for (std::size_t s = 0; s < inputs.size(); ++s) {
            const std::uint32_t u = static_cast<std::uint32_t>(inputs[s]) & 0xFFFFu;
            // For bits 14, input 0x12340005 reads entry 5 >> 1 = 2, and -32768 (low bits 0x8000)
            // reads entry 16384.
            EXPECT_EQ(probes[w]->samples[s], entry(u >> (15 - widths[w])))
                << "bits " << int{widths[w]} << " input " << inputs[s];
        }
    }
    // The folded lookup of -32768 at width 14 must read the same entry the running code would,
    // 0x8000 >> 1 = 16384.
    EXPECT_EQ(folded->samples[0], entry(16384));
    EXPECT_EQ(probes[3]->samples[1], entry(16383));  // 14 bits, 1.0 - 2^-15
}

TEST_P(NodeTest, TransformWithoutAFullTableReadsNothing) {
    std::uint16_t small = 0;
    // 64 bytes is far short of a full table.
    ASSERT_TRUE(engine.pool.AllocPoolBlock(64, small));
    // Each transform here lacks a usable table: one too small, one with table handle 0, and one
    // with a width of 16. All three give 0 at every sample.
    ProbeNode* tooSmall = code.Make<ProbeNode>(code.Make<TransformNode>(V({-1, 5}), small, 14));
    ProbeNode* none = code.Make<ProbeNode>(code.Make<TransformNode>(V({-1, 5}), 0, 3));
    ProbeNode* wide = code.Make<ProbeNode>(code.Make<TransformNode>(V({-1, 5}), small, 16));
    ASSERT_TRUE(RunBlocks(code, 2, 1));
    for (ProbeNode* p : {tooSmall, none, wide}) {
        EXPECT_EQ(p->samples, (std::vector<std::int32_t>{0, 0}));
    }
}

// y = x + 0.5·y through a forward reference: y[n] = x[n] + floor(y[n-1] / 2).
TEST_P(NodeTest, ForwardCycleFeedsBackOneSampleLater) {
    // With xs starting 32768, 0, 0, -1000, the output runs 32768, 16384, 8192, 3096, since
    // K(16384)·y is floor(y/2).
    const std::vector<std::int32_t> xs{32768, 0, 0, -1000, 7, 0, 0};
    ForwardNode* forward = code.Make<ForwardNode>();
    SumNode* y = code.Make<SumNode>(V(xs), code.Make<ProductNode>(K(16384), forward));
    forward->SetTarget(y);
    // Three blocks of five give 15 samples while xs has seven, so the input cycle and the block
    // boundaries fall at different places.
    const std::vector<std::int32_t> got = Samples(y, 5, 3);
    std::int32_t previous = 0;
    for (std::size_t n = 0; n < got.size(); ++n) {
        // previous >> 1 is an arithmetic shift, which floors like the product node does.
        const std::int32_t expected = xs[n % xs.size()] + (previous >> 1);
        // ASSERT stops at the first mismatch, since every later sample depends on it.
        ASSERT_EQ(got[n], expected) << "sample " << n;
        previous = expected;
    }
}

TEST_P(NodeTest, ForwardWithoutTargetFailsPreparation) {
    code.Make<ProbeNode>(code.Make<ForwardNode>());
    // A forward node with no target makes Prepare fail with kErrorInvalidParameter, and the buffer
    // then refuses both BeginBlock and Run.
    EXPECT_EQ(code.Prepare(4, 22050, 1), kErrorInvalidParameter);
    EXPECT_NE(code.BeginBlock(4), 0);
    EXPECT_FALSE(code.Run(4));
}

// x names y, y names the sum: both share the sum's word, so the feedback
// through the chain is still one sample late.
TEST_P(NodeTest, ForwardReferenceToAForwardReference) {
    ForwardNode* x = code.Make<ForwardNode>();
    ForwardNode* y = code.Make<ForwardNode>();
    // sum = 1 + x, and x reaches sum through y, so sum[n] = 1 + sum[n-1] counts 1, 2, 3, 4.
    SumNode* sum = code.Make<SumNode>(code.Make<ConstNode>(1), x);
    x->SetTarget(y);
    y->SetTarget(sum);
    // viaChain probes y directly and must see the same values as sum at the same samples.
    ProbeNode* viaChain = code.Make<ProbeNode>(y);
    EXPECT_EQ(Samples(sum, 4), (std::vector<std::int32_t>{1, 2, 3, 4}));
    EXPECT_EQ(viaChain->samples, (std::vector<std::int32_t>{1, 2, 3, 4}));
}

TEST_P(NodeTest, ForwardReferencesNamingOnlyEachOtherHaveNoValue) {
    ForwardNode* x = code.Make<ForwardNode>();
    ForwardNode* y = code.Make<ForwardNode>();
    x->SetTarget(y);
    y->SetTarget(x);
    code.Make<ProbeNode>(x);
    // A cycle of forward nodes with no real node to name fails Prepare just like an unset target.
    EXPECT_EQ(code.Prepare(4, 22050, 1), kErrorInvalidParameter);
}

TEST_P(NodeTest, SecCountsSamplesAtThePreparedRate) {
    struct Case {
        float seconds;
        std::int32_t samples;
    };
    // Sample counts at a rate of 22050: 0.5 s is 11025, and a negative time gives a negative
    // count.
    const Case cases[] = {{0.5f, 11025}, {1.0f / 44100, 0}, {3.0f / 44100, 2}, {-1.0f, -22050}};
    std::vector<ProbeNode*> probes;
    for (const Case& c : cases)
        probes.push_back(code.Make<ProbeNode>(code.Make<SecNode>(c.seconds)));
    // 22050.0 is the rate the SecNode values are computed against. Only sample 0 of each probe is
    // checked.
    ASSERT_TRUE(RunBlocks(code, 2, 1, 1, 22050.0));
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        EXPECT_EQ(probes[i]->samples[0], cases[i].samples) << cases[i].seconds;
    }
}

TEST_P(NodeTest, TimedValuesTakeEffectAtTheirSample) {
    MidiNode* a = code.Make<MidiNode>(10);
    MidiNode* b = code.Make<MidiNode>(20);
    MidiNode* c = code.Make<MidiNode>(30);
    ProbeNode* pa = code.Make<ProbeNode>(a);
    ProbeNode* pb = code.Make<ProbeNode>(b);
    ProbeNode* pc = code.Make<ProbeNode>(c);
    // Each change is {block, node, value, sample within block}. With blocks of five, c's change at
    // block 1 sample 0 lands at overall sample 5, and the one at block 2 sample 4 lands at sample
    // 14.
    code.Make<ValueChanges>(std::vector<ValueChanges::Change>{
        {0, a, 11, 2},  // a and b change at the same sample: one patch group
        {0, b, -21, 2},
        {0, a, 12, 3},   // and a again later
        {1, c, 31, 0},   // time 0: written at once, stays an immediate
        {1, b, -21, 1},  // the value it already has: nothing happens
        {2, c, 1 << 20, 4},
    });
    ASSERT_TRUE(RunBlocks(code, 5, 3));
    // a is 10 until sample 2, 11 for one sample, then 12 for the rest of all three blocks.
    EXPECT_EQ(pa->samples, (std::vector<std::int32_t>{10, 10, 11, 12, 12, 12, 12, 12, 12, 12, 12,
                                                      12, 12, 12, 12}));
    EXPECT_EQ(pb->samples, (std::vector<std::int32_t>{20, 20, -21, -21, -21, -21, -21, -21, -21,
                                                      -21, -21, -21, -21, -21, -21}));
    EXPECT_EQ(pc->samples, (std::vector<std::int32_t>{30, 30, 30, 30, 30, 31, 31, 31, 31, 31, 31,
                                                      31, 31, 31, 1 << 20}));
    // a's events all fall in block 0, so it is constant again by block 2; c changes at the last
    // sample of the last block run.
    EXPECT_TRUE(a->isConst()) << "constant again after the block of its events";
    EXPECT_FALSE(c->isConst()) << "not constant in the block of its event";
}

TEST_P(NodeTest, SetValueAtTimeZeroKeepsTheNodeConstant) {
    MidiNode* m = code.Make<MidiNode>(5);
    code.Make<ProbeNode>(m);
    ASSERT_EQ(code.Prepare(4, 22050, 1), 0);
    ASSERT_EQ(code.BeginBlock(4), 0);
    // A change at time 0 is written straight into the node's value and its data word.
    m->SetValueAt(9, 0);
    EXPECT_TRUE(m->isConst());
    EXPECT_EQ(m->value(), 9);
    EXPECT_EQ(code.GetData(m->slot()), 9);
    // A change later in the block makes the node variable; the word keeps 9 until the program
    // reaches sample 2.
    m->SetValueAt(-4, 2);
    EXPECT_FALSE(m->isConst());
    EXPECT_EQ(code.GetData(m->slot()), 9) << "a later time leaves the word to the program";
}

// Instantiates the suite once for each backend RunnableBackends() lists, naming each instance with
// BackendName.
INSTANTIATE_TEST_SUITE_P(Backends, NodeTest, ::testing::ValuesIn(RunnableBackends()),
                         [](const auto& info) { return BackendName(info.param); });

}  // namespace
}  // namespace vard::test
