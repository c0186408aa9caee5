// Moving averages, delay lines with their taps, wave generators and phase
// increments, sample by sample on every backend this build has.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "tests/support/sources_engine_harness.h"
#include "vard/engine/arithmetic_nodes.h"
#include "vard/engine/average_delay_nodes.h"
#include "vard/engine/reference_nodes.h"
#include "vard/engine/wave_nodes.h"

namespace vard::test {
namespace {

using Samples = std::vector<std::int32_t>;

class WaveDelayTest : public ::testing::TestWithParam<BackendKind> {
  protected:
    ConstNode* K(std::int32_t v) { return code.Make<ConstNode>(v); }
    ValuesNode* V(Samples v) { return code.Make<ValuesNode>(std::move(v)); }
    Samples Run(SignalNode* node, std::int32_t length, int blocks = 1, double rate = 22050.0,
                std::uint16_t flags = 1) {
        ProbeNode* probe = code.Make<ProbeNode>(node);
        EXPECT_TRUE(RunBlocks(code, length, blocks, flags, rate));
        return probe->samples;
    }
    // A generator whose phase before sample k is phases[k]: the increments are
    // the differences.
    WavegenNode* AtPhases(std::uint16_t kind, const std::vector<std::uint32_t>& phases) {
        Samples steps;
        for (std::size_t i = 0; i < phases.size(); ++i) {
            const std::uint32_t next = i + 1 < phases.size() ? phases[i + 1] : phases[0];
            steps.push_back(static_cast<std::int32_t>(next - phases[i]));
        }
        return code.Make<WavegenNode>(kind, V(steps));
    }

    Engine engine{GetParam()};
    CodeBuffer& code = engine.code;
};

TEST_P(WaveDelayTest, SawtoothAtAQuarterOfTheRate) {
    DeltaNode* delta = code.Make<DeltaNode>(22050.0f / 4);
    EXPECT_EQ(Run(code.Make<WavegenNode>(kWaveSawtooth, delta), 6),
              (Samples{0, 16384, -32768, -16384, 0, 16384}));
    EXPECT_EQ(static_cast<std::uint32_t>(delta->value()), 1u << 30);
}

// An opening gate restarts the phase at its sample, inside a block as at its
// start; a closing gate leaves the generator running.
TEST_P(WaveDelayTest, OpeningGateRestartsThePhaseAtItsSample) {
    WavegenNode* saw = code.Make<WavegenNode>(kWaveSawtooth, code.Make<DeltaNode>(22050.0f / 8));
    code.Make<ScheduleNode>([saw](int block) {
        if (block == 1) saw->GateAt(true, 2);
        if (block == 2) {
            EXPECT_FALSE(saw->GateAt(false, 1));
        }
        if (block == 3) saw->GateAt(true, 0);
    });
    EXPECT_EQ(Run(saw, 4, 4), (Samples{0, 8192, 16384, 24576, -32768, -24576, 0, 8192, 16384, 24576,
                                       -32768, -24576, 0, 8192, 16384, 24576}));
}

struct ShapeCase {
    std::uint16_t kind;
    Samples expected;  // at the phases of kTurningPoints
};

// 0, just below a quarter, a quarter, just below half, half, three quarters,
// the last phase of the cycle.
const std::vector<std::uint32_t> kTurningPoints = {0,          0x3FFFFFFF, 0x40000000, 0x7FFFFFFF,
                                                   0x80000000, 0xC0000000, 0xFFFFFFFF};

TEST_P(WaveDelayTest, FourShapesBothPolaritiesAtTheirTurningPoints) {
    const ShapeCase cases[] = {
        {kWaveSawtooth, {0, 16383, 16384, 32767, -32768, -16384, -1}},
        {kWaveSawtooth | kWaveUnipolar, {0, 8191, 8192, 16383, 16384, 24576, 32767}},
        // At exactly a quarter the doubled phase is -2^31 and stays there.
        {kWaveTriangle, {0, 32767, -32768, 0, 0, -32768, -1}},
        {kWaveTriangle | kWaveUnipolar, {0, 16383, 16384, 32767, 32767, 16383, 0}},
        {kWaveSquare, {32767, 32767, 32767, 32767, -32768, -32768, -32768}},
        {kWaveSquare | kWaveUnipolar, {0, 0, 0, 0, 32768, 32768, 32768}},
        {kWaveSine, {0, 32767, 32767, 6, 0, -32767, -6}},
        {kWaveSine | kWaveUnipolar, {0, 32767, 32767, 6, 0, -32767, -6}},
    };
    std::vector<ProbeNode*> probes;
    for (const ShapeCase& c : cases) {
        probes.push_back(code.Make<ProbeNode>(AtPhases(c.kind, kTurningPoints)));
    }
    ASSERT_TRUE(RunBlocks(code, static_cast<std::int32_t>(kTurningPoints.size()), 1));
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        EXPECT_EQ(probes[i]->samples, cases[i].expected) << "kind " << cases[i].kind;
    }
}

TEST_P(WaveDelayTest, SineReadsTheTableAtPhaseShiftedBy17) {
    // Entries 0, 1, 8192 (a quarter) and 16385.
    WavegenNode* sine = AtPhases(kWaveSine, {0, 1u << 17, 1u << 30, (1u << 31) + (1u << 17)});
    const Samples s = Run(sine, 4);
    EXPECT_EQ(s[0], 0);
    EXPECT_EQ(s[1], 6);  // round(32767 × sin(2π / 32768))
    EXPECT_EQ(s[2], 32767);
    EXPECT_EQ(s[3], -6);
}

TEST_P(WaveDelayTest, GeneratorsShareOneSineTable) {
    WavegenNode* a = code.Make<WavegenNode>(kWaveSine, code.Make<DeltaNode>(100.0f));
    WavegenNode* b = code.Make<WavegenNode>(kWaveSine | kWaveUnipolar, code.Make<DeltaNode>(7.0f));
    code.Make<ProbeNode>(a);
    code.Make<ProbeNode>(b);
    const std::size_t blocksBefore = engine.pool.blockTable().Count();
    ASSERT_TRUE(RunBlocks(code, 8, 1));
    EXPECT_NE(a->sineTable(), 0);
    EXPECT_EQ(a->sineTable(), b->sineTable());
    // The table and the two probe buffers.
    EXPECT_EQ(engine.pool.blockTable().Count(), blocksBefore + 3);
}

TEST_P(WaveDelayTest, PhaseRunsOnAcrossBlocksAndHoldsWithoutIncrement) {
    // 2^28 per sample: sixteen samples per cycle, across blocks of 5.
    Samples expected;
    for (int k = 0; k < 20; ++k)
        expected.push_back(static_cast<std::int32_t>((k % 16) << 28) >> 16);
    EXPECT_EQ(Run(code.Make<WavegenNode>(kWaveSawtooth, K(1 << 28)), 5, 4), expected);
}

TEST_P(WaveDelayTest, ZeroIncrementHoldsTheWaveConstant) {
    EXPECT_EQ(Run(code.Make<WavegenNode>(kWaveSquare, K(0)), 4),
              (Samples{32767, 32767, 32767, 32767}));
}

TEST_P(WaveDelayTest, DeltaRetunedInsideABlockTakesEffectAtItsSample) {
    DeltaNode* delta = code.Make<DeltaNode>(22050.0f / 4);
    WavegenNode* saw = code.Make<WavegenNode>(kWaveSawtooth, delta);
    code.Make<ScheduleNode>([&](int block) {
        // In the second block the increment halves from sample 2 on.
        if (block == 1) delta->SetParamAt(22050.0f / 8, 2);
    });
    const Samples s = Run(saw, 4, 3);
    EXPECT_EQ(s, (Samples{0, 16384, -32768, -16384,   // a quarter cycle per sample
                          0, 16384, -32768, -24576,   // an eighth from sample 2
                          -16384, -8192, 0, 8192}));  // constant again, still an eighth
}

TEST_P(WaveDelayTest, DeltaAtOrAboveTheRateIsZero) {
    DeltaNode* at = code.Make<DeltaNode>(22050.0f);
    DeltaNode* above = code.Make<DeltaNode>(30000.0f);
    DeltaNode* none = code.Make<DeltaNode>(0.0f);
    Run(code.Make<SumNode>(at, above), 1);
    EXPECT_EQ(at->value(), 0);
    EXPECT_EQ(above->value(), 0);
    EXPECT_EQ(none->value(), 0);
}

struct AverageCase {
    std::uint16_t window;
    Samples input;
    Samples expected;
};

TEST_P(WaveDelayTest, AverageSettlesAndScales) {
    const AverageCase cases[] = {
        {1, {5, -7, 123456}, {5, -7, 123456, 5, -7, 123456}},
        // A constant settles after the window in quarter steps.
        {4, {40000}, {10000, 20000, 30000, 40000, 40000, 40000}},
        // Not a power of two: the factor 21845 / 65536.
        {3, {30000}, {9999, 19999, 29999, 29999, 29999, 29999}},
        // Rounded towards minus infinity.
        {2, {-1, 0}, {-1, -1, -1, -1, -1, -1}},
        {5, {1000, -2000}, {199, -200, 0, -400, -200, -800}},
    };
    std::vector<ProbeNode*> probes;
    for (const AverageCase& c : cases) {
        probes.push_back(code.Make<ProbeNode>(code.Make<AverageNode>(V(c.input), c.window)));
    }
    // Blocks of 4 and 2 samples: the ring and sum persist between them.
    ASSERT_EQ(code.Prepare(4, 22050.0, 1), 0);
    for (std::int32_t length : {4, 2}) {
        ASSERT_EQ(code.BeginBlock(length), 0);
        ASSERT_TRUE(code.Run(length));
    }
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        EXPECT_EQ(probes[i]->samples, cases[i].expected) << "window " << cases[i].window;
    }
}

TEST_P(WaveDelayTest, AverageOfTheWidestWindow) {
    // 65535 entries: the sum of one input of 65535 divided with 65536 div 65535 = 1.
    AverageNode* avg = code.Make<AverageNode>(K(65535 * 2), 65535);
    const Samples s = Run(avg, 3);
    EXPECT_EQ(s, (Samples{1, 3, 5}));  // (k × 131070 × 1) >> 16
}

// Runs a ramp 1, 2, 3, ... through node in blocks of the given lengths at
// 1000 Hz (one sample per millisecond).
Samples RampThrough(CodeBuffer& code, SignalNode* probeOf, std::vector<std::int32_t> lengths) {
    ProbeNode* probe = code.Make<ProbeNode>(probeOf);
    std::int32_t longest = 0;
    for (std::int32_t l : lengths) longest = std::max(longest, l);
    EXPECT_EQ(code.Prepare(longest, 1000.0, 1), 0);
    for (std::int32_t l : lengths) {
        EXPECT_EQ(code.BeginBlock(l), 0);
        EXPECT_TRUE(code.Run(l));
    }
    return probe->samples;
}

TEST_P(WaveDelayTest, DelayShiftsTheLineByTheLengthJustRun) {
    RampNode* ramp = code.Make<RampNode>(1, 1);
    DelayNode* delay = code.Make<DelayNode>(ramp, 0.003f, nullptr);
    // Blocks of 4, 2, 1 and 4 samples: N = 3 samples of delay throughout.
    EXPECT_EQ(RampThrough(code, delay, {4, 2, 1, 4}), (Samples{0, 0, 0, 1, 2, 3, 4, 5, 6, 7, 8}));
    EXPECT_EQ(delay->delaySamples(), 3);
}

TEST_P(WaveDelayTest, LinesLongerThanThePoolAreReportedNotShortened) {
    // 30000 s at 44100 Hz passes 2^30 bytes of line; 60000 s passes 2^31
    // samples, which must not wrap to a short line either.
    for (float seconds : {30000.0f, 60000.0f}) {
        Engine e{GetParam()};
        RampNode* ramp = e.code.Make<RampNode>(1, 1);
        e.code.Make<ProbeNode>(e.code.Make<DelayNode>(ramp, seconds, nullptr));
        EXPECT_EQ(e.code.Prepare(64, 44100.0, 1), kErrorNotEnoughMemory) << seconds << " s";
    }
}

TEST_P(WaveDelayTest, ConstantOffsetsShortenTheDelayAndAreHeldInsideTheLine) {
    struct Case {
        std::int32_t offset;
        Samples expected;
    };
    const Case cases[] = {
        {0, {0, 0, 0, 1, 2, 3}},  {2, {0, 1, 2, 3, 4, 5}},  // N - 2 = 1 sample back
        {3, {1, 2, 3, 4, 5, 6}},                            // k = N: the current input
        {-5, {0, 0, 0, 1, 2, 3}},                           // held at 0
        {99, {1, 2, 3, 4, 5, 6}},                           // held at N
    };
    RampNode* ramp = code.Make<RampNode>(1, 1);
    std::vector<ProbeNode*> probes;
    for (const Case& c : cases) {
        probes.push_back(code.Make<ProbeNode>(code.Make<DelayNode>(ramp, 0.003f, K(c.offset))));
    }
    ASSERT_TRUE(RunBlocks(code, 3, 2, 1, 1000.0));
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        EXPECT_EQ(probes[i]->samples, cases[i].expected) << "offset " << cases[i].offset;
    }
}

TEST_P(WaveDelayTest, SignalOffsetsReadTheirSampleAndAreHeldInsideTheLine) {
    RampNode* ramp = code.Make<RampNode>(1, 1);
    ValuesNode* offsets = V({0, 3, -1, 1000000, 2, INT32_MIN, 1, 0});
    DelayNode* delay = code.Make<DelayNode>(ramp, 0.003f, offsets);
    // Sample s holds input s + 1; offset k reads input s + 1 - (3 - k).
    EXPECT_EQ(RampThrough(code, delay, {4, 4}), (Samples{0, 2, 0, 4, 4, 3, 5, 5}));
}

TEST_P(WaveDelayTest, TapsReadTheLineAtTheirTime) {
    RampNode* ramp = code.Make<RampNode>(1, 1);
    DelayNode* delay = code.Make<DelayNode>(ramp, 0.005f, nullptr);
    DelayTapNode* tap = code.Make<DelayTapNode>(delay, 0.002f);  // k = 2: 3 samples back
    DelayTapNode* past = code.Make<DelayTapNode>(delay, 0.5f);   // beyond the line: held at N
    ProbeNode* t = code.Make<ProbeNode>(tap);
    ProbeNode* p = code.Make<ProbeNode>(past);
    ProbeNode* sum = code.Make<ProbeNode>(code.Make<SumNode>(ramp, tap));
    // Sinks are emitted last first: the delay enters this sample's input
    // before any tap reads, so a tap at N sees it.
    ProbeNode* d = code.Make<ProbeNode>(delay);
    ASSERT_TRUE(RunBlocks(code, 4, 2, 1, 1000.0));
    EXPECT_EQ(d->samples, (Samples{0, 0, 0, 0, 0, 1, 2, 3}));
    EXPECT_EQ(t->samples, (Samples{0, 0, 0, 1, 2, 3, 4, 5}));
    EXPECT_EQ(p->samples, (Samples{1, 2, 3, 4, 5, 6, 7, 8}));
    EXPECT_EQ(sum->samples, (Samples{1, 2, 3, 5, 7, 9, 11, 13}));
}

TEST_P(WaveDelayTest, TapTimeRoundsToEvenAtTheLineOfASecond) {
    // N = 22050; a quarter second is 5512.5 samples, rounded to 5512, so the
    // tap reads the input of 22050 - 5512 = 16538 samples ago.
    RampNode* ramp = code.Make<RampNode>(0, 1);
    DelayNode* delay = code.Make<DelayNode>(ramp, 1.0f, nullptr);
    code.Make<ProbeNode>(delay);
    ProbeNode* tap = code.Make<ProbeNode>(code.Make<DelayTapNode>(delay, 0.25f));
    ASSERT_TRUE(RunBlocks(code, 8192, 3, 1, 22050.0));
    ASSERT_EQ(tap->samples.size(), 3u * 8192);
    EXPECT_EQ(tap->samples[16538], 0);
    EXPECT_EQ(tap->samples[16539], 1);
    EXPECT_EQ(tap->samples[24575], 24575 - 16538);
    EXPECT_EQ(tap->samples[16537], 0);
}

TEST_P(WaveDelayTest, ADelayNoSinkUsesIsNeverFed) {
    RampNode* ramp = code.Make<RampNode>(1, 1);
    DelayNode* delay = code.Make<DelayNode>(ramp, 0.002f, nullptr);
    EXPECT_EQ(RampThrough(code, code.Make<DelayTapNode>(delay, 0.001f), {4, 4}), (Samples(8, 0)));
}

TEST_P(WaveDelayTest, ABlockThatDoesNotUseTheDelayFeedsItSilence) {
    // The delay's only consumer is a product with 0 in the second block, so
    // no code feeds the line there; the third block must not hear the first
    // block's inputs again.
    RampNode* ramp = code.Make<RampNode>(1, 1);
    code.Make<ProbeNode>(ramp);
    DelayNode* delay = code.Make<DelayNode>(ramp, 0.003f, nullptr);
    ConstNode* gain = K(32768);
    SignalNode* gated = code.Make<ProductNode>(delay, gain);
    code.Make<ValueChanges>(
        std::vector<ValueChanges::Change>{{1, gain, 0, 0}, {2, gain, 32768, 0}});
    EXPECT_EQ(RampThrough(code, gated, {4, 4, 4}), (Samples{0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 9}));
}

TEST_P(WaveDelayTest, FeedbackThroughAForwardReferenceEchoes) {
    // y = x + delay(y, 2 samples) / 2 with one impulse x. The forward
    // reference hands the line the previous sample's y, so echoes come every
    // third sample, halving.
    ValuesNode* impulse = V({32768, 0, 0, 0, 0, 0, 0, 0, 0, 0});
    ForwardNode* y = code.Make<ForwardNode>();
    DelayNode* delay = code.Make<DelayNode>(y, 0.002f, nullptr);
    SumNode* sum = code.Make<SumNode>(impulse, code.Make<ProductNode>(delay, K(16384)));
    y->SetTarget(sum);
    EXPECT_EQ(RampThrough(code, sum, {4, 3, 3}),
              (Samples{32768, 0, 0, 16384, 0, 0, 8192, 0, 0, 4096}));
}

INSTANTIATE_TEST_SUITE_P(Backends, WaveDelayTest, ::testing::ValuesIn(RunnableBackends()),
                         [](const auto& info) { return BackendName(info.param); });

}  // namespace
}  // namespace vard::test
