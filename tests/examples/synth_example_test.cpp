// The envelope and filter macros of lib/envelope.tvh, run by the built vard
// on both backends: an envelope driven by a gate of known length must rise,
// hold and fall in the times it was given, the low-pass must pass a steady
// level and soften a tone at its cutoff, and examples/synth.tvn, chords
// with ordinary note-offs, must sound and then be silent once the release
// time after the last note-off has passed.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "tests/support/program_run.h"
#include "vard/engine/backend/emitter.h"

namespace vard::test {
namespace {

class EnvelopeRun : public ::testing::TestWithParam<std::string> {
  protected:
    void SetUp() override {
        if (GetParam() == "native" && !NativeBackendAvailable())
            GTEST_SKIP() << "no native backend in this build";
    }
    // Renders a program using the library to out.raw; its samples.
    std::vector<std::int16_t> Render(ProgramRun& run, const std::string& program,
                                     const std::string& seconds) {
        std::ofstream(run.dir() / "p.tvn") << program;
        const std::string lib = std::string(VARD_SOURCE_DIR) + "/lib";
        EXPECT_EQ(run.Vard("-i" + lib + " -e" + seconds + " p.tvn", GetParam()), 0)
            << run.console();
        return Samples16(run.Bytes("out.raw"));
    }
};

int Peak(const std::vector<std::int16_t>& s, std::size_t from, std::size_t to) {
    int peak = 0;
    for (std::size_t i = from; i < to && i < s.size(); ++i) peak = std::max(peak, std::abs(s[i]));
    return peak;
}

// Gate open for half a second at 8000 Hz; attack 0.1 s, decay 0.1 s to half
// level, release 0.2 s. Full level is written as 16384.
TEST_P(EnvelopeRun, AdsrFollowsTheGateInTheTimesGiven) {
    ProgramRun run(GetParam());
    const std::vector<std::int16_t> s = Render(run,
                                               "#define RATE 8000\n"
                                               "#include envelope.tvh\n"
                                               "{\n"
                                               "forward n\n"
                                               "n = n + 1 / 32768\n"
                                               "gate = comp(n > sec(0.5), 0, 1)\n"
                                               "ADSR(env, gate, 0.1, 0.1, 0.5, 0.2)\n"
                                               "outfile(\"out.raw\", RATE, 2, 1, env * 0.5)\n"
                                               "}\n",
                                               "0.7");
    ASSERT_EQ(s.size(), 5600u);
    // Attack: a straight rise that reaches full level after 800 samples.
    EXPECT_NEAR(s[399], 8192, 40);
    const auto top = std::max_element(s.begin(), s.end()) - s.begin();
    EXPECT_NEAR(static_cast<double>(top), 800.0, 4.0);
    EXPECT_GE(s[static_cast<std::size_t>(top)], 16380);
    // Decay to the sustain level in 800 more samples, then held.
    EXPECT_NEAR(s[1200], 12288, 40);
    for (std::size_t i = 1610; i < 4000; ++i) ASSERT_NEAR(s[i], 8192, 1) << "sample " << i;
    // Release from half level: 800 samples to silence, falling all the way.
    EXPECT_NEAR(s[4400], 4096, 40);
    for (std::size_t i = 4001; i < 4790; ++i) ASSERT_LE(s[i], s[i - 1]) << "sample " << i;
    EXPECT_GT(s[4790], 0);
    for (std::size_t i = 4810; i < s.size(); ++i) ASSERT_EQ(s[i], 0) << "sample " << i;
}

TEST_P(EnvelopeRun, LowPassKeepsSteadyLevelsAndSoftensTonesAboveItsCutoff) {
    ProgramRun run(GetParam());
    // 44100 Hz: a steady 0.5, a tone at the 1000 Hz cutoff and one at 4000 Hz.
    const std::vector<std::int16_t> s =
        Render(run,
               "#include envelope.tvh\n"
               "{\n"
               "forward n\n"
               "n = n + 1 / 32768\n"
               "tone = comp(n > sec(0.1), comp(n > sec(0.2), wavegen(4, delta(4000)),"
               " wavegen(4, delta(1000))), 0.5)\n"
               "LOWPASS(soft, tone, 1000)\n"
               "outfile(\"out.raw\", 44100, 2, 1, soft * 0.5)\n"
               "}\n",
               "0.3");
    ASSERT_EQ(s.size(), 13230u);
    EXPECT_NEAR(s[4000], 8192, 2);
    const double atCutoff = Peak(s, 6000, 8800) / 16384.0;
    const double above = Peak(s, 11000, 13230) / 16384.0;
    EXPECT_GT(atCutoff, 0.62);
    EXPECT_LT(atCutoff, 0.75);
    EXPECT_LT(above, 0.3);
}

INSTANTIATE_TEST_SUITE_P(Backend, EnvelopeRun, ::testing::ValuesIn(RunBackends()));

class SynthExample : public ::testing::Test {};

TEST_F(SynthExample, ChordsSoundAndTheVoicesFallSilentAfterTheirRelease) {
    std::vector<std::vector<std::uint8_t>> outputs;
    for (const std::string& backend : RunBackends()) {
        if (backend == "native" && !NativeBackendAvailable()) continue;
        ProgramRun run(backend);
        run.Copy("examples/synth.tvn");
        run.Copy("examples/chords.mid");
        ASSERT_EQ(run.Vard("-i" + std::string(VARD_SOURCE_DIR) + "/lib -e synth.tvn", backend), 0)
            << run.console();
        outputs.push_back(run.Bytes("synth.wav"));
    }
    ASSERT_FALSE(outputs.empty());
    for (const auto& o : outputs) EXPECT_EQ(o, outputs.front()) << "the backends differ";

    const std::vector<std::uint8_t>& wav = outputs.front();
    ASSERT_GT(wav.size(), 44u);
    ASSERT_EQ(std::string(wav.begin(), wav.begin() + 4), "RIFF");
    const std::vector<std::int16_t> s = Samples16(wav, 1, 0, 44);
    const auto at = [](double seconds) { return static_cast<std::size_t>(seconds * 22050); };
    // The song: chords from 0, 0.5, 1 and 1.5 s, each let go 1/24 s before
    // the next; the last let go at 2.4583 s. The run goes on 2 s after it.
    ASSERT_GE(s.size(), at(2.4583 + 1.9));
    for (double chord : {0.0, 0.5, 1.0, 1.5}) {
        EXPECT_GT(Peak(s, at(chord + 0.1), at(chord + 0.4)), 3000) << "chord at " << chord;
    }
    // Still sounding, and fading, during the release of the last chord: from
    // the sustain level, 0.6, it takes 0.3 s.
    const int released = Peak(s, at(2.46), at(2.56));
    const int fading = Peak(s, at(2.65), at(2.74));
    EXPECT_GT(fading, 0);
    EXPECT_LT(fading, released);
    // Silent from the release time (0.5 s) after the last note-off on.
    for (std::size_t i = at(2.4583 + 0.5 + 0.005); i < s.size(); ++i)
        ASSERT_EQ(s[i], 0) << "sample " << i;
}

}  // namespace
}  // namespace vard::test
