// Tests of the song conversion: instrument assignment, track naming, the
// timing of rows and the meaning of each effect, checked as event lists.
#include "korvel/conversion.h"

#include <gtest/gtest.h>

#include <functional>

#include "korvel/midi_writer.h"
#include "tests/korvel/event_dump.h"
#include "tests/support/module_builder.h"

namespace {

using korvel::Conversion;
using korvel::ModuleData;
using korvel_test::DescribeTrack;
using korvel_test::ModuleBuilder;
using Lines = std::vector<std::string>;

// Keeps the parsed module beside the conversion, so tracks and mapping can be read after Convert
// returns. positions counts the progress callbacks, one for each order position played.
struct Converted {
    ModuleData module;
    std::unique_ptr<Conversion> conversion = std::make_unique<Conversion>();
    int positions = 0;

    // Renders track t as lines of tick, event kind, channel as cN, then values, as the expected
    // lists show.
    Lines Track(int t) const { return DescribeTrack(conversion->tracks, t); }
};

// Loads the module, lets `define` preset the mapping as a definition file
// would, and converts.
std::unique_ptr<Converted> Convert(const ModuleBuilder& b, bool countVoices = true,
                                   const std::function<void(Conversion&)>& define = {}) {
    auto c = std::make_unique<Converted>();
    // A result of 0 means the builder's bytes parsed without error.
    EXPECT_EQ(korvel::ParseModule(b.Bytes(), 0, c->module), 0);
    // The reset must come before define, so presets made by define are not wiped, and before
    // Convert.
    c->conversion->ResetConversion(c->module);
    if (define) define(*c->conversion);
    // The lambda captures the owning pointer by reference; it is used only within this call.
    c->conversion->Convert(c->module, countVoices, [&c] { ++c->positions; });
    return c;
}

// Instrument 1, "lead", full volume; instrument 2 is named and unused.
ModuleBuilder OneInstrument() {
    ModuleBuilder b;
    b.title = "song title";
    b.Sample(1) = {"lead", 100, 64, 0, 0};
    b.Sample(2) = {"spare", 0, 64, 0, 0};
    return b;
}

TEST(SongConversion, TracksOfASingleNote) {
    ModuleBuilder b = OneInstrument();
    // Period 428 becomes key 48. Volume 64 gives velocity 127. The note ends at tick 768 = 64 rows
    // × 12 ticks.
    b.SetCell(0, 0, 0, 1, 428);
    auto c = Convert(b);
    EXPECT_EQ(c->conversion->lastTrack, 1);
    EXPECT_EQ(c->positions, 1);
    // Track 0 collects the names of unused instruments, the tempo and the song title.
    EXPECT_EQ(c->Track(0), (Lines{"0 name 'spare'", "0 tempo 458752", "0 text 'song title'"}));
    EXPECT_EQ(c->Track(1),
              (Lines{"0 name 'lead'", "0 prog c0 0", "0 on c0 48 127", "768 on c0 48 0"}));
}

struct SongCase {
    const char* what;
    std::function<void(ModuleBuilder&)> build;
    Lines track1;
    // Defaults to empty, so most cases expect nothing on track 0 after those three events.
    Lines track0Tail = {};  // the events of track 0 after its name, tempo and title
};

TEST(SongConversion, EffectsAndNotesGiveTheseEvents) {
    const SongCase cases[] = {
        {"a second note on a channel ends the first at the same tick",
         [](ModuleBuilder& b) {
             b.SetCell(0, 0, 0, 1, 428);
             // Row 4 starts at tick 48. Period 214 is half of 428, giving key 60, one octave up.
             b.SetCell(0, 4, 0, 1, 214);
         },
         {"0 name 'lead'", "0 prog c0 0", "0 on c0 48 127", "48 on c0 48 0", "48 on c0 60 127",
          "768 on c0 60 0"}},
        {"an instrument with period 0 plays the highest note",
         [](ModuleBuilder& b) { b.SetCell(0, 0, 1, 1, 0); },
         {"0 name 'lead'", "0 prog c0 0", "0 on c0 119 127", "768 on c0 119 0"}},
        {"a period without an instrument starts nothing",
         [](ModuleBuilder& b) {
             b.SetCell(0, 0, 0, 1, 428);
             // The bare period on channel 1 is ignored, so only the first note appears.
             b.SetCell(0, 1, 1, 0, 214);
         },
         {"0 name 'lead'", "0 prog c0 0", "0 on c0 48 127", "768 on c0 48 0"}},
        {"slides bend in steps of four and keep the offset",
         [](ModuleBuilder& b) {
             b.SetCell(0, 0, 0, 1, 428);
             // Effect 1 slides up and effect 2 slides down, both with parameter 5. The row-1 slide
             // resets the bend to 8192 at tick 12, then adds 4 every 4 ticks up to 8204. The row-2
             // slide steps down from there instead of resetting. The channel-1 slide has no note
             // and makes no event.
             b.SetCell(0, 1, 0, 0, 0, 1, 5);
             b.SetCell(0, 2, 0, 0, 0, 2, 5);
             b.SetCell(0, 3, 1, 0, 0, 1, 5);  // nothing has played on channel 1
         },
         {"0 name 'lead'", "0 prog c0 0", "0 on c0 48 127", "12 bend c0 8192", "16 bend c0 8196",
          "20 bend c0 8200", "24 bend c0 8204", "28 bend c0 8200", "32 bend c0 8196",
          "768 on c0 48 0"}},
        {"set volume with a note sets its velocity",
         [](ModuleBuilder& b) {
             // Effect 12 with a note sets velocity as volume doubled: 20 gives 40 and 64 gives
             // 127. Volume 0 gives a velocity-0 note on, which ends it. Each new note ends the one
             // before it at the same tick.
             b.SetCell(0, 0, 0, 1, 428, 12, 20);
             b.SetCell(0, 1, 0, 1, 428, 12, 64);
             b.SetCell(0, 2, 0, 1, 428, 12, 0);
         },
         {"0 name 'lead'", "0 prog c0 0", "0 on c0 48 40", "12 on c0 48 0", "12 on c0 48 127",
          "24 on c0 48 0", "24 on c0 48 0", "768 on c0 48 0"}},
        {"set volume alone presses the key or ends the note",
         [](ModuleBuilder& b) {
             b.SetCell(0, 0, 0, 1, 428);
             // Effect 12 without a note sends key pressure on the sounding key (32 gives 64), and
             // 0 ends the note.
             b.SetCell(0, 1, 0, 0, 0, 12, 32);
             b.SetCell(0, 2, 0, 0, 0, 12, 0);
             b.SetCell(0, 3, 2, 0, 0, 12, 40);  // nothing has played on channel 2
         },
         {"0 name 'lead'", "0 prog c0 0", "0 on c0 48 127", "12 kp c0 48 64", "24 on c0 48 0",
          "768 on c0 48 0"}},
        {"a pattern break ends the pattern after its row",
         [](ModuleBuilder& b) {
             b.order = {0, 0};
             b.SetCell(0, 0, 0, 1, 428);
             // Effect 13 in row 10 cuts pattern 0 to 11 rows, 132 ticks. The second order position
             // repeats the pattern from 132 to 264.
             b.SetCell(0, 10, 3, 0, 0, 13, 0);
         },
         {"0 name 'lead'", "0 prog c0 0", "0 on c0 48 127", "132 on c0 48 0", "132 on c0 48 127",
          "264 on c0 48 0"}},
        {"speed changes become tempo events when they change",
         [](ModuleBuilder& b) {
             // Effect 15 at row 0 matches the initial tempo and adds nothing. 3 at row 1 gives a
             // tempo at tick 12, the repeated 3 gives none, and 255 gives one at tick 36. Rows
             // stay 12 ticks apart throughout.
             b.SetCell(0, 0, 0, 1, 428, 15, 6);
             b.SetCell(0, 1, 1, 0, 0, 15, 3);
             b.SetCell(0, 2, 2, 0, 0, 15, 3);
             b.SetCell(0, 3, 3, 0, 0, 15, 255);
         },
         {"0 name 'lead'", "0 prog c0 0", "0 on c0 48 127", "768 on c0 48 0"},
         {"0 tempo 458752", "12 tempo 262144", "36 tempo 16777216"}},
    };
    for (const SongCase& sc : cases) {
        SCOPED_TRACE(sc.what);
        ModuleBuilder b = OneInstrument();
        sc.build(b);
        auto c = Convert(b);
        EXPECT_EQ(c->Track(1), sc.track1);
        Lines track0 = c->Track(0);
        // ASSERT here because the slice below skips three events.
        ASSERT_GE(track0.size(), 3u);
        EXPECT_EQ(Lines(track0.begin() + 3, track0.end()), sc.track0Tail);
    }
}

TEST(SongConversion, PositionJumpsAndTheirLoops) {
    const struct {
        const char* what;
        std::vector<uint8_t> order;
        int jumpParameter;
        int positions;
        uint32_t endTime;
    } cases[] = {
        // Pattern 1 jumps in its first row.
        {"a jump back ends at the first repeated position", {0, 1, 2}, 0, 2, 768 + 12},
        {"a jump to itself ends too", {0, 1, 2}, 1, 2, 768 + 12},
        {"a forward jump skips positions", {0, 1, 2, 2}, 3, 3, 768 + 12 + 768},
        {"a jump past the end ends the song", {0, 1, 2}, 200, 2, 768 + 12},
    };
    for (const auto& cs : cases) {
        SCOPED_TRACE(cs.what);
        ModuleBuilder b = OneInstrument();
        b.order = cs.order;
        b.SetCell(0, 0, 0, 1, 428);
        // Effect 11 in row 0 of pattern 1 ends that pattern after one row, adding 12 ticks.
        b.SetCell(1, 0, 2, 0, 0, 11, cs.jumpParameter);
        b.SetCell(2, 0, 3, 0, 0, 0, 0);
        auto c = Convert(b);
        // A jump to 0 or 1 reaches a position already played, which ends the song. A jump to 3
        // skips position 2 and plays pattern 2 in full. A jump to 200 lies past the order list.
        EXPECT_EQ(c->positions, cs.positions);
        ASSERT_FALSE(c->conversion->tracks.Track(1).Empty());
        const auto& track = c->conversion->tracks.Track(1);
        EXPECT_EQ(track[track.Count() - 1].time, cs.endTime);
    }
}

TEST(SongConversion, AssignsProgramsChannelsAndTracksToUsedInstrumentsOnly) {
    ModuleBuilder b;
    b.Sample(1) = {"one", 10, 64, 0, 0};
    b.Sample(2) = {"two (unused)", 10, 64, 0, 0};
    b.Sample(3) = {"three", 10, 32, 0, 0};
    b.SetCell(0, 0, 0, 1, 428);
    // Instrument 3 sounds on channels 1 and 3 at once until tick 768, so it counts 2 voices. Its
    // volume 32 gives velocity 64.
    b.SetCell(0, 0, 1, 3, 428);
    b.SetCell(0, 1, 3, 3, 214);
    auto c = Convert(b);
    const auto& m = c->conversion->mapping;
    // Instrument 2 never plays, so it gets no track. Instruments 1 and 3 take programs, channels
    // and tracks in number order, and the unused name goes to track 0.
    EXPECT_EQ(c->conversion->lastTrack, 2);
    EXPECT_EQ((std::vector<int>{m[1].program, m[1].channel, m[1].track, m[1].voiceCount}),
              (std::vector<int>{0, 0, 1, 1}));
    EXPECT_EQ((std::vector<int>{m[3].program, m[3].channel, m[3].track, m[3].voiceCount}),
              (std::vector<int>{1, 1, 2, 2}));
    EXPECT_FALSE(m[2].used);
    EXPECT_EQ(m[2].track, 0);
    EXPECT_EQ(c->Track(0)[0], "0 name 'two (unused)'");
    EXPECT_EQ(c->Track(2), (Lines{"0 name 'three'", "0 prog c1 1", "0 on c1 48 64",
                                  "12 on c1 60 64", "768 on c1 48 0", "768 on c1 60 0"}));
}

TEST(SongConversion, VoicesAreCountedUnlessOneVoicePerInstrumentIsAsked) {
    ModuleBuilder b = OneInstrument();
    b.SetCell(0, 0, 0, 1, 428);
    b.SetCell(0, 1, 3, 1, 428);
    EXPECT_EQ(Convert(b)->conversion->mapping[1].voiceCount, 2);
    // Without counting, voiceCount keeps what was there: 0 by default, or a preset 5. With
    // counting, the preset is overwritten by the counted 2.
    EXPECT_EQ(Convert(b, false)->conversion->mapping[1].voiceCount, 0);
    auto preset = [](Conversion& c) { c.mapping[1].voiceCount = 5; };
    EXPECT_EQ(Convert(b, false, preset)->conversion->mapping[1].voiceCount, 5);
    EXPECT_EQ(Convert(b, true, preset)->conversion->mapping[1].voiceCount, 2);
}

TEST(SongConversion, DefinitionPresetsSurviveAssignment) {
    ModuleBuilder b = OneInstrument();
    b.Sample(3) = {"drum", 10, 64, 0, 0};
    b.Sample(4) = {"high", 10, 64, 0, 0};
    b.Sample(5) = {"low", 10, 64, 0, 0};
    b.SetCell(0, 0, 0, 1, 428);
    b.SetCell(0, 0, 1, 3, 428);
    b.SetCell(0, 0, 2, 4, 107);   // note 72
    b.SetCell(0, 1, 2, 5, 1712);  // note 24
    // Presets made before Convert, as a definition file would make them. The taken sets keep
    // assignment from reusing program 0 and channel 9.
    auto c = Convert(b, true, [](Conversion& conv) {
        conv.mapping[3].fixedNote = 36;
        conv.mapping[3].channel = 9;
        conv.mapping[3].program = 5;
        conv.channelsTaken.set(9);
        conv.mapping[1].program = 0;
        conv.programsTaken.set(0);
        conv.mapping[4].transpose = 100;   // 172 is clamped to 127
        conv.mapping[5].transpose = -128;  // -104 is clamped to 0
    });
    const auto& m = c->conversion->mapping;
    // The channel-9 instrument ends with program 127 although 5 was preset. Instrument 4 gets
    // program 1 and channel 1, since program 0 and channels 0 and 9 are already used.
    EXPECT_EQ(m[3].program, 127);
    EXPECT_EQ(m[4].program, 1);
    EXPECT_EQ(c->Track(2),
              (Lines{"0 name 'drum'", "0 prog c9 127", "0 on c9 36 127", "768 on c9 36 0"}));
    // Key 72 plus 100 is clamped to 127, and key 24 minus 128 is clamped to 0 at tick 12.
    EXPECT_EQ(c->Track(3)[2], "0 on c1 127 127");
    EXPECT_EQ(c->Track(4)[2], "12 on c2 0 127");
}

TEST(SongConversion, HandsOutSixteenChannelsThenReusesChannelZero) {
    ModuleBuilder b;
    // Eighteen used instruments, each playing once on its own row of channel 0.
    for (int i = 1; i <= 18; ++i) {
        b.Sample(i) = {"s" + std::to_string(i), 10, 64, 0, 0};
        b.SetCell(0, i, 0, i, 428);
    }
    auto c = Convert(b);
    const auto& m = c->conversion->mapping;
    // Channels go out 0 to 15 in order, then channel 0 is reused. Programs and tracks keep
    // counting, so instrument 18 has program 17 and track 18.
    EXPECT_EQ(m[16].channel, 15);
    EXPECT_EQ(m[17].channel, 0);
    EXPECT_EQ(m[18].channel, 0);
    EXPECT_EQ(m[18].program, 17);
    EXPECT_EQ(c->conversion->lastTrack, 18);
}

TEST(SongConversion, InstrumentNumbersBeyondTheModuleGoToTrackZero) {
    ModuleBuilder b = OneInstrument();
    // With 15 instruments, number 20 is out of range. Its events go to track 0 under an all-zero
    // mapping, including velocity 0, and no instrument gets a track.
    b.fifteenInstruments = true;
    b.SetCell(0, 0, 0, 20, 428);
    b.SetCell(0, 1, 0, 0, 0, 1, 0);
    auto c = Convert(b);
    EXPECT_EQ(c->conversion->lastTrack, 0);
    const Lines track0 = c->Track(0);
    // Its mapping is all zero: program 0, channel 0, volume 0.
    EXPECT_EQ(Lines(track0.begin() + 3, track0.end()),
              (Lines{"0 prog c0 0", "0 on c0 48 0", "12 bend c0 8192", "16 bend c0 8196",
                     "20 bend c0 8200", "768 on c0 48 0"}));
}

TEST(SongConversion, VolumeToVelocity) {
    // Velocity is volume times 2, capped at 127: 63 gives 126, while 64 and 255 give 127.
    const int cases[][2] = {{0, 0}, {1, 2}, {32, 64}, {63, 126}, {64, 127}, {255, 127}};
    for (const auto& c : cases) {
        EXPECT_EQ(korvel::VolumeToVelocity(static_cast<uint8_t>(c[0])), c[1]) << c[0];
    }
}

}  // namespace

namespace {

// Modules made of arbitrary bytes must convert without leaving their buffers;
// the sanitizer build checks what this test cannot see.
TEST(SongConversion, ArbitraryModuleBytesStayWithinBounds) {
    // A linear congruential generator with a fixed seed, so every run feeds the same bytes; only
    // the top byte of each state is used.
    uint32_t seed = 2024;
    auto next = [&seed] {
        seed = seed * 1664525u + 1013904223u;
        return static_cast<uint8_t>(seed >> 24);
    };
    for (int round = 0; round < 6; ++round) {
        SCOPED_TRACE(round);
        std::vector<uint8_t> bytes(1084 + 256 * 1024);
        // Round 0 is all 0xFF; the other rounds are pseudo-random bytes.
        for (uint8_t& b : bytes) b = round == 0 ? 0xFF : next();
        // Odd rounds write the four characters "M.K." at offset 1080. Round 2 also passes 31 to
        // ParseModule instead of 0.
        if (round % 2 == 1) std::copy_n("M.K.", 4, bytes.begin() + 1080);
        ModuleData module;
        // Parsing must report success even for these bytes.
        ASSERT_EQ(korvel::ParseModule(bytes, round == 2 ? 31 : 0, module), 0);
        auto conversion = std::make_unique<Conversion>();
        conversion->ResetConversion(module);
        int positions = 0;
        // Voice counting is off in rounds 0 and 3.
        conversion->Convert(module, round % 3 != 0, [&positions] { ++positions; });
        EXPECT_LE(positions, module.songLength);
        EXPECT_LE(conversion->lastTrack, 31);
        korvel::MidiWriter writer(conversion->tracks);
        EXPECT_TRUE(writer.EncodeFile());
    }
}

}  // namespace
