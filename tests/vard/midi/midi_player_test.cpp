// The MIDI player observed in rendered output on every backend: where in the
// block each delivery takes effect, how tempo and time code move events,
// which voice a note takes, what each status word carries, skipped spans,
// and the song's texts on the console.
#include <gtest/gtest.h>

#include <random>

#include "common/platform/console.h"
#include "tests/vard/midi/player_rig.h"
#include "vard/midi/midi_tables.h"
#include "vard/midi/song_info.h"

namespace vard::test {
namespace {

class PlayerTest : public ::testing::TestWithParam<BackendKind> {};

// Velocity levels v × 32768 div 127 of the velocities the tests end up with.
constexpr std::int32_t kLevel126 = 32509;
constexpr std::int32_t kLevel99 = 25543;
constexpr std::int32_t kLevel63 = 16254;
constexpr std::int32_t kLevel64 = 16513;
constexpr std::int32_t kLevel50 = 12900;
constexpr std::int32_t kLevel100 = 25801;
constexpr std::int32_t kLevel31 = 7998;
constexpr std::int32_t kLevel127 = 32768;

TEST(MidiTablesTest, VelocityAndFrequencyTables) {
    EXPECT_EQ(VelocityScale(0), 0);
    EXPECT_EQ(VelocityScale(64), kLevel64);
    EXPECT_EQ(VelocityScale(127), kLevel127);
    EXPECT_FLOAT_EQ(NoteFrequency(69), 440.0f);
    EXPECT_NEAR(NoteFrequency(81), 880.0f, 0.001f);
    EXPECT_NEAR(NoteFrequency(60), 261.6256f, 0.001f);
    EXPECT_NEAR(NoteFrequency(0), 8.1758f, 0.0001f);
}

// How long -e alone lets a song run: up to its last event, following the
// tempo from one quarter note per second on.
TEST(SongInfoTest, SongSecondsFollowTheTempo) {
    SongBuilder plain(100);
    plain.NoteOn(0, 0, 60, 1).NoteOff(250, 0, 60);
    EXPECT_DOUBLE_EQ(SongSeconds(plain.song()), 2.5);

    SongBuilder faster(100);
    faster.NoteOn(0, 0, 60, 1).Tempo(100, 250000).NoteOff(300, 0, 60);
    EXPECT_DOUBLE_EQ(SongSeconds(faster.song()), 1.0 + 0.5);

    SongBuilder timeCode(0xE728);  // 25 frames of 40 ticks
    timeCode.TimeCode(25, 40).Tempo(0, 250000).NoteOn(1500, 0, 60, 1);
    EXPECT_DOUBLE_EQ(SongSeconds(timeCode.song()), 1.5);

    EXPECT_LT(SongSeconds(SongBuilder(100).song()), 0.0);  // no events
}

// Ten samples per tick; blocks of 50 so that some events fall on a block's
// first sample and others inside it.
TEST_P(PlayerTest, DeliveriesTakeEffectAtTheEventsSample) {
    PlayerRig rig(GetParam());
    rig.AddVoice({0}, {0});
    ProbeNode* pitch = rig.Watch<FrequencyNode>(kNoteOnPitch);
    ProbeNode* velocity = rig.Watch(kNoteOnVelocity, 0);
    ProbeNode* gate = rig.Watch<GateNode>(kNoteOnGateOn);
    ProbeNode* stop = rig.Watch<GateNode>(kNoteOffGateOff);
    ProbeNode* release = rig.Watch(kNoteOffVelocity, 0);
    SongBuilder song(100);
    song.NoteOn(3, 0, 69, 127).NoteOff(5, 0, 69, 64).NoteOn(13, 0, 60, 64).NoteOff(20, 0, 60, 100);
    rig.Start(song.Take());
    ASSERT_TRUE(rig.Prepare(50, 1000.0));
    ASSERT_TRUE(rig.RunBlocks(5));

    EXPECT_EQ(Changes(*pitch), (std::vector<Change>{{30, 44000}, {130, 26163}}));
    EXPECT_EQ(Changes(*velocity), (std::vector<Change>{{30, kLevel126}, {130, kLevel63}}));
    // The second note opens a gate that is already open: no change shows.
    EXPECT_EQ(Changes(*gate), (std::vector<Change>{{30, 1}}));
    EXPECT_EQ(Changes(*stop), (std::vector<Change>{{50, -1}}));
    EXPECT_EQ(Changes(*release), (std::vector<Change>{{50, kLevel64}, {200, kLevel100}}));
}

struct TimingCase {
    const char* name;
    double sampleRate;
    std::uint16_t division;
    bool smpte;
    std::uint8_t framesPerSecond, ticksPerFrame;
    std::vector<std::int32_t> noteTicks;
    std::vector<std::pair<std::int32_t, std::uint32_t>> tempos;  // tick, µs per quarter
    std::vector<int> expectedSamples;
};

const TimingCase kTimingCases[] = {
    // Until the first tempo event a quarter note lasts one second.
    {"no tempo: one quarter per second", 1000.0, 100, false, 0, 0, {7, 31}, {}, {70, 310}},
    // A tempo of half a second per quarter halves the later gaps only.
    {"tempo change", 1000.0, 100, false, 0, 0, {5, 20}, {{10, 500000}}, {50, 150}},
    // 10.4 samples per tick: every event falls on its exact time rounded,
    // 10.4, 20.8 and 31.2, so the rounding of one gap does not carry on.
    {"onsets do not drift", 1040.0, 100, false, 0, 0, {1, 2, 3}, {}, {10, 21, 31}},
    // A tempo change counts from its exact time: 20.8, then 5.2 samples a tick.
    {"tempo changes are exact",
     1040.0,
     100,
     false,
     0,
     0,
     {1, 2, 3, 4},
     {{2, 500000}},
     {10, 21, 26, 31}},
    // 25 frames of 40 ticks: 1000 ticks a second; tempo events are ignored.
    {"time code", 1000.0, 0xE728, true, 25, 40, {9, 77}, {{5, 250000}}, {9, 77}},
};

TEST_P(PlayerTest, EventsAreScheduledByTempoAndDivision) {
    for (const TimingCase& c : kTimingCases) {
        SCOPED_TRACE(c.name);
        PlayerRig rig(GetParam());
        rig.AddVoice({0}, {0});
        ProbeNode* velocity = rig.Watch(kNoteOnVelocity, 0);
        SongBuilder song(c.division);
        if (c.smpte) song.TimeCode(c.framesPerSecond, c.ticksPerFrame);
        // Merge the tempo events and the notes by tick; each note gets its
        // own velocity so that every start shows.
        std::size_t t = 0;
        int velocity127 = 127;
        for (std::int32_t tick : c.noteTicks) {
            while (t < c.tempos.size() && c.tempos[t].first <= tick) {
                song.Tempo(c.tempos[t].first, c.tempos[t].second);
                ++t;
            }
            song.NoteOn(tick, 0, 60, velocity127);
            velocity127 -= 20;
        }
        rig.Start(song.Take());
        ASSERT_TRUE(rig.Prepare(64, c.sampleRate));
        ASSERT_TRUE(rig.RunBlocks(6));
        std::vector<Change> changes = Changes(*velocity);
        ASSERT_EQ(changes.size(), c.expectedSamples.size());
        for (std::size_t k = 0; k < changes.size(); ++k)
            EXPECT_EQ(changes[k].sample, c.expectedSamples[k]) << "note " << k;
    }
}

// Two voices with the same sets and a third that plays only key 36.
TEST_P(PlayerTest, VoicesAreTakenInReleaseAndStartOrder) {
    PlayerRig rig(GetParam());
    rig.AddVoice({0}, {0});
    ProbeNode* first = rig.Watch(kNoteOnVelocity, 0);
    rig.AddVoice({0}, {0});
    ProbeNode* second = rig.Watch(kNoteOnVelocity, 0);
    rig.AddVoice({0}, {0}, {36});
    ProbeNode* drum = rig.Watch(kNoteOnVelocity, 0);
    SongBuilder song(100);
    song.NoteOn(1, 0, 60, 127)   // the last declared voice that admits it: second
        .NoteOn(2, 0, 62, 64)    // the other one: first
        .NoteOn(3, 0, 64, 100)   // both sound: the one started longest ago, second
        .NoteOff(4, 0, 62)       // first is released
        .NoteOn(5, 0, 65, 32)    // the voice released last: first
        .NoteOn(6, 0, 36, 64)    // only the drum voice admits key 36
        .NoteOn(7, 1, 60, 127);  // no voice answers channel 1: dropped
    rig.Start(song.Take());
    ASSERT_TRUE(rig.Prepare(64, 1000.0));
    ASSERT_TRUE(rig.RunBlocks(2));

    EXPECT_EQ(Changes(*second), (std::vector<Change>{{10, kLevel126}, {30, kLevel99}}));
    EXPECT_EQ(Changes(*first), (std::vector<Change>{{20, kLevel63}, {50, kLevel31}}));
    EXPECT_EQ(Changes(*drum), (std::vector<Change>{{60, kLevel63}}));
    EXPECT_EQ(rig.player().VoiceOrder(), (std::vector<std::size_t>{2, 0, 1}));
}

// A note on with velocity 0 ends a note like a note off and hands its voice
// to the next note; key pressure reaches a voice without moving it.
TEST_P(PlayerTest, NoteOnWithVelocityZeroReleasesTheVoice) {
    PlayerRig rig(GetParam());
    rig.AddVoice({0}, {0});
    ProbeNode* firstVelocity = rig.Watch(kNoteOnVelocity, 0);
    ProbeNode* firstStop = rig.Watch<GateNode>(kNoteOffGateOff);
    rig.AddVoice({0}, {0});
    ProbeNode* secondVelocity = rig.Watch(kNoteOnVelocity, 0);
    ProbeNode* secondStop = rig.Watch<GateNode>(kNoteOffGateOff);
    SongBuilder song(100);
    song.NoteOn(1, 0, 60, 127)     // second
        .NoteOn(2, 0, 62, 64)      // first
        .NoteOn(3, 0, 62, 0)       // releases first, which goes to the end
        .Message(4, 0xA0, 60, 90)  // pressure on second's key: no move
        .NoteOn(5, 0, 64, 100);    // the voice released last: first
    rig.Start(song.Take());
    ASSERT_TRUE(rig.Prepare(64, 1000.0));
    ASSERT_TRUE(rig.RunBlocks(1));

    EXPECT_EQ(Changes(*firstVelocity), (std::vector<Change>{{20, kLevel63}, {50, kLevel99}}));
    EXPECT_EQ(Changes(*firstStop), (std::vector<Change>{{30, -1}}));
    EXPECT_EQ(Changes(*secondVelocity), (std::vector<Change>{{10, kLevel126}}));
    EXPECT_TRUE(Changes(*secondStop).empty());
    EXPECT_EQ(rig.player().VoiceOrder(), (std::vector<std::size_t>{0, 1}));
}

TEST_P(PlayerTest, EachStatusWordCarriesItsValue) {
    PlayerRig rig(GetParam());
    rig.AddVoice({0}, {0});
    ProbeNode* velocity = rig.Watch(kNoteOnVelocity, 0);
    ProbeNode* bend = rig.Watch(kPitchBend, 0);
    ProbeNode* volume = rig.Watch(7 * 256 + kControlChange, 0);
    ProbeNode* keyPressure = rig.Watch(kKeyPressure, 0);
    ProbeNode* channelPressure = rig.Watch(kChannelPressure, 0);
    ProbeNode* release = rig.Watch(kNoteOffVelocity, 0);
    ProbeNode* gate = rig.Watch<GateNode>(kNoteOnGateOn);
    ProbeNode* stop = rig.Watch<GateNode>(kNoteOffGateOff);
    // A gate for a node that is not a sample is ignored.
    ProbeNode* notASample = rig.Watch(kNoteOnGateOn, 5);
    SongBuilder song(100);
    song.Bend(0, 0, 10000)          // no voice on the channel yet: kept for later
        .Control(1, 0, 7, 64)       // volume 64, not delivered either
        .NoteOn(2, 0, 60, 100)      // velocity 64 × 100 div 128 = 50, then the bend
        .Control(3, 0, 7, 127)      // reaches the voice playing on channel 0
        .Message(4, 0xA0, 60, 64)   // key pressure on the voice's key
        .Message(4, 0xA0, 61, 127)  // another key: nobody
        .Message(5, 0xD0, 127)      // channel pressure
        .NoteOff(6, 0, 60, 127)     // release velocity
        .Control(7, 0, 7, 0)        // volume 0
        .NoteOn(8, 0, 62, 100);     // scaled to 0: the voice gets the note-off words
    rig.Start(song.Take());
    ASSERT_TRUE(rig.Prepare(64, 1000.0));
    ASSERT_TRUE(rig.RunBlocks(2));

    EXPECT_EQ(Changes(*velocity), (std::vector<Change>{{20, kLevel50}}));
    EXPECT_EQ(Changes(*bend), (std::vector<Change>{{20, 10000 - 8192}}));
    EXPECT_EQ(Changes(*volume), (std::vector<Change>{{30, 127 * 256}, {70, 0}}));
    EXPECT_EQ(Changes(*keyPressure), (std::vector<Change>{{40, kLevel64}}));
    EXPECT_EQ(Changes(*channelPressure), (std::vector<Change>{{50, kLevel127}}));
    EXPECT_EQ(Changes(*release), (std::vector<Change>{{60, kLevel127}, {80, 0}}));
    EXPECT_EQ(Changes(*gate), (std::vector<Change>{{20, 1}}));
    EXPECT_EQ(Changes(*stop), (std::vector<Change>{{60, -1}}));
    EXPECT_EQ(Changes(*notASample), (std::vector<Change>{{0, 5}}));
}

// The two words of our own make a gate of one node: 1.0 from a note on,
// whatever its velocity, to its note off, whatever the release velocity; a
// note on that the channel volume scales to 0 does not open it.
TEST_P(PlayerTest, NoteGateWordsFollowTheKeyAlone) {
    PlayerRig rig(GetParam());
    rig.AddVoice({0}, {0});
    ProbeNode* gate = rig.Watch(kNoteOnFull, 0);
    rig.AlsoFollow(kNoteOffZero);
    ProbeNode* release = rig.Watch(kNoteOffVelocity, 0);
    SongBuilder song(100);
    song.NoteOn(1, 0, 60, 2)     // about the quietest note opens it fully
        .NoteOff(3, 0, 60, 127)  // a loud release closes it
        .NoteOn(4, 0, 62, 127)
        .NoteOn(6, 0, 62, 0)     // velocity 0 closes it as a note off does
        .Control(7, 0, 7, 0)     // volume 0
        .NoteOn(8, 0, 64, 100);  // scaled to 0: stays closed
    rig.Start(song.Take());
    ASSERT_TRUE(rig.Prepare(64, 1000.0));
    ASSERT_TRUE(rig.RunBlocks(2));

    EXPECT_EQ(Changes(*gate), (std::vector<Change>{{10, 32768}, {30, 0}, {40, 32768}, {60, 0}}));
    EXPECT_EQ(Changes(*release), (std::vector<Change>{{30, kLevel127}, {60, 0}}));
}

// A bend reaches the voice playing on its channel at once.
TEST_P(PlayerTest, PitchBendFollowsEveryNoteOn) {
    PlayerRig rig(GetParam());
    rig.AddVoice({3}, {0});
    ProbeNode* bend = rig.Watch(kPitchBend, 0);
    SongBuilder song(100);
    song.NoteOn(1, 3, 60, 100).Bend(2, 3, 0).Bend(3, 3, 8192).NoteOff(4, 3, 60);
    song.Bend(5, 3, 16383).Bend(6, 3, 4096).NoteOn(7, 3, 62, 100);
    rig.Start(song.Take());
    ASSERT_TRUE(rig.Prepare(64, 1000.0));
    ASSERT_TRUE(rig.RunBlocks(2));
    // A released voice keeps its channel, so the bends after the note off
    // reach it as well.
    EXPECT_EQ(Changes(*bend),
              (std::vector<Change>{{20, -8192}, {30, 0}, {50, 8191}, {60, 4096 - 8192}}));
}

// A start time skips the first 250 samples: every event of the span happens
// at the first sample, in song order; later ones keep their offsets.
TEST_P(PlayerTest, SkippedEventsArriveAtTheFirstSample) {
    PlayerRig rig(GetParam());
    rig.AddVoice({0}, {0});
    ProbeNode* pitch = rig.Watch<FrequencyNode>(kNoteOnPitch);
    ProbeNode* velocity = rig.Watch(kNoteOnVelocity, 0);
    ProbeNode* release = rig.Watch(kNoteOffVelocity, 0);
    SongBuilder song(100);
    song.NoteOn(3, 0, 60, 127).NoteOff(10, 0, 60, 64).NoteOn(20, 0, 62, 64).NoteOn(30, 0, 64, 100);
    rig.Start(song.Take());
    ASSERT_TRUE(rig.Prepare(64, 1000.0));
    rig.code().SkipTo(250);
    ASSERT_TRUE(rig.RunBlocks(2));

    EXPECT_EQ(Changes(*pitch), (std::vector<Change>{{0, 29366}, {50, 32963}}));
    EXPECT_EQ(Changes(*velocity), (std::vector<Change>{{0, kLevel63}, {50, kLevel99}}));
    EXPECT_EQ(Changes(*release), (std::vector<Change>{{0, kLevel64}}));
}

// Songs whose timing cannot be used play nothing and never end a block
// early; a long gap in a song is waited out, not wrapped.
TEST_P(PlayerTest, SongsWithoutUsableTimingDeliverNothing) {
    struct Case {
        const char* name;
        std::uint16_t division;
        bool smpte;
        std::int32_t lastTick;
    };
    const Case cases[] = {
        {"division 0", 0, false, 1},
        {"time code without frames", 0xE700, true, 1},
        {"a gap longer than 32 bits of samples", 1, false, 2000000000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PlayerRig rig(GetParam());
        rig.AddVoice({0}, {0});
        ProbeNode* velocity = rig.Watch(kNoteOnVelocity, 0);
        SongBuilder song(c.division);
        if (c.smpte) song.TimeCode(0, 0);
        song.NoteOn(c.lastTick, 0, 60, 100);
        rig.Start(song.Take());
        ASSERT_TRUE(rig.Prepare(64, 22050.0));
        ASSERT_TRUE(rig.RunBlocks(3));
        EXPECT_TRUE(Changes(*velocity).empty());
    }
    PlayerRig rig(GetParam());
    rig.Start(nullptr);
    ASSERT_TRUE(rig.Prepare(64, 22050.0));
    EXPECT_TRUE(rig.RunBlocks(2));
}

TEST_P(PlayerTest, TextEventsArePrintedInTheDisplayModesLayout) {
    struct Case {
        std::uint8_t displayMode;
        const char* expected;
    };
    const Case cases[] = {
        // Control characters from the file never reach the terminal.
        {1, "/Hel\n\\Yes/no\nMe@you\n?[2Jok\xc3\xa9??\n"},
        // Karaoke: separators break the lines, syllables run on, no line end.
        {2, "\r\nHel\r\nYes\r\nnoMe\r\nyou?[2Jok\xc3\xa9?\r\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.displayMode));
        common::CaptureConsole console;
        PlayerRig rig(GetParam());
        SongBuilder song(100);
        song.Text(1, 1, "/Hel").Text(2, 2, "\\Yes/no").Text(2, 3, "track name");
        song.Text(3, 1, "Me@you").Text(4, 1, "\x1b[2Jok\xc3\xa9\x9b\r");
        rig.Start(song.Take(), c.displayMode, &console);
        ASSERT_TRUE(rig.Prepare(64, 1000.0));
        ASSERT_TRUE(rig.RunBlocks(1));
        EXPECT_EQ(console.Output(), c.expected);
    }
}

// Arbitrary channel messages, tempos (0 included) and skips both ways: every
// timed write the player makes falls inside the block being written, and
// nothing fails.
TEST_P(PlayerTest, ArbitrarySongsOnlyWriteInsideTheBlock) {
    std::mt19937 random(20261212);
    for (int round = 0; round < 20; ++round) {
        SCOPED_TRACE(round);
        PlayerRig rig(GetParam());
        for (int v = 0; v < 4; ++v) {
            if (v == 3) {
                rig.AddVoice({9}, {0, 1, 5}, {36, 38});
            } else {
                rig.AddVoice({v, 9}, {0, 1, 5});
            }
            rig.Watch<FrequencyNode>(kNoteOnPitch);
            rig.Watch<GateNode>(kNoteOnGateOn);
            rig.Watch<GateNode>(kNoteOffGateOff);
            rig.Watch(kNoteOnVelocity, 0);
            rig.Watch(kPitchBend, 0);
            rig.Watch(kChannelPressure, 0);
            rig.Watch(1 * 256 + kControlChange, 0);
        }
        SongBuilder song(static_cast<std::uint16_t>(1 + random() % 500));
        std::int32_t tick = 0;
        for (int e = 0; e < 400; ++e) {
            tick += static_cast<std::int32_t>(random() % 4 == 0 ? random() % 50 : 0);
            if (random() % 25 == 0) {
                song.Tempo(tick, random() % 3 == 0 ? 0 : random() % 0x1000000);
            } else {
                song.Message(tick, static_cast<std::uint8_t>(0x80 + random() % 0x70),
                             static_cast<std::uint8_t>(random() % 128),
                             static_cast<std::uint8_t>(random() % 128));
            }
        }
        rig.Start(song.Take());
        const std::int32_t block = static_cast<std::int32_t>(1 + random() % 300);
        ASSERT_TRUE(rig.Prepare(block, 8000.0));
        for (int b = 0; b < 60; ++b) {
            if (random() % 8 == 0) {
                const std::int32_t position =
                    rig.code().samplesRun() + static_cast<std::int32_t>(random() % 2000) - 500;
                rig.code().SkipTo(position);
            }
            ASSERT_EQ(rig.code().BeginBlock(block), 0);
            for (const TimedWrite& w : rig.code().events()) {
                ASSERT_GE(w.time, 0);
                ASSERT_LT(w.time, block);
            }
            ASSERT_TRUE(rig.code().Run(block));
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Backends, PlayerTest, ::testing::ValuesIn(RunnableBackends()),
                         [](const auto& info) { return BackendName(info.param); });

}  // namespace
}  // namespace vard::test
