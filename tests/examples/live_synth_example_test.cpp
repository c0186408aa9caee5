// examples/live_synth.tvn, the instrument of the live-playing guide, played
// from a simulated keyboard (the chords of examples/chords.mid arriving as if
// played live) on the simulated sound card: it sounds, and it sounds exactly
// as the same chords played as a song with -m, nine blocks later (the ring
// of eight and the block a live message waits).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/program_run.h"
#include "vard/engine/backend/emitter.h"

namespace vard::test {
namespace {

class LiveSynthExample : public ::testing::TestWithParam<std::string> {};

TEST_P(LiveSynthExample, PlaysTheKeyboardAsTheSongNineBlocksLater) {
    if (GetParam() == "native" && !NativeBackendAvailable())
        GTEST_SKIP() << "no native backend in this build";
    ProgramRun run(GetParam());
    run.Copy("examples/live_synth.tvn");
    run.Copy("examples/chords.mid");
    const std::string lib = " -i" + std::string(VARD_SOURCE_DIR) + "/lib";

    ASSERT_EQ(run.Vard(lib + " -mchords.mid -l128 -e3 live_synth.tvn", GetParam(),
                       "VARD_AUDIO=sim VARD_AUDIO_OUT=song.wav"),
              0)
        << run.console();
    ASSERT_EQ(run.Vard(lib + " --midi-in -l128 -e3 live_synth.tvn", GetParam(),
                       "VARD_AUDIO=sim VARD_AUDIO_OUT=live.wav VARD_MIDI_IN=chords.mid"),
              0)
        << run.console();
    const std::vector<std::int16_t> song = Samples16(run.Bytes("song.wav"), 2, 0, 44);
    const std::vector<std::int16_t> live = Samples16(run.Bytes("live.wav"), 2, 0, 44);
    // Whole blocks are played: the last one may reach past the three seconds.
    ASSERT_GE(song.size(), 3u * 44100);
    ASSERT_EQ(live.size(), song.size());
    int peak = 0;
    for (std::int16_t s : song) peak = std::max(peak, std::abs(static_cast<int>(s)));
    EXPECT_GT(peak, 1000);
    constexpr std::size_t kLatency = 9 * 128;
    for (std::size_t n = 0; n + kLatency < live.size(); ++n)
        ASSERT_EQ(live[n + kLatency], song[n]) << "sample " << n;
}

INSTANTIATE_TEST_SUITE_P(Backends, LiveSynthExample, ::testing::Values("interp", "native"));

}  // namespace
}  // namespace vard::test
