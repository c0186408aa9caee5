// The MIDI file reader against files built here: event decoding, running
// status, the merge order of tracks, usage sets, timing from the header, and
// damaged files that must end in a clean song or a clear error.
#include "vard/midi/midi_file.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "common/platform/console.h"
#include "tests/support/byte_builder.h"
#include "vard/base/diagnostics.h"

namespace vard {
namespace {

using testing::Bytes;

// Writes value as a MIDI variable-length quantity: seven bits per byte, most significant group
// first, the high bit set on every byte but the last. Shift starts at 21, so the result is four
// bytes at most and covers values up to 0x0FFFFFFF, the largest used here. For example, 200 skips
// shifts 21 and 14, then emits 0x81 (0x80 | 200 >> 7) and 0x48 (200 & 0x7F).
Bytes Var(std::uint32_t value) {
    Bytes bytes;
    int shift = 21;
    while (shift > 0 && (value >> shift) == 0) shift -= 7;
    // Only the leading groups get the continuation bit; the last group is written below without
    // it, which ends the quantity for the reader.
    for (; shift > 0; shift -= 7) bytes.U8(0x80 | ((value >> shift) & 0x7F));
    return bytes.U8(value & 0x7F);
}

// Delta 0, then meta type 0x2F with a length of zero: the marker that closes a track.
Bytes EndOfTrack() {
    return Bytes().U8(0).U8(0xFF).U8(0x2F).U8(0);
}

// Wraps already encoded events in an MTrk chunk; callers pass the result straight to Smf, which
// appends it unchanged.
Bytes Track(const Bytes& events) {
    return Bytes().Chunk("MTrk", events, true);
}

// Builds a whole file: an MThd chunk of format, track count and division, each big-endian 16 bits,
// followed by the given track chunks in order.
Bytes Smf(unsigned format, unsigned division, const std::vector<Bytes>& tracks,
          int trackCount = -1) {
    Bytes header;
    // A negative trackCount declares the real number of chunks; a given one lets the header claim
    // a count that differs from the chunks actually present.
    header.Be16(format).Be16(trackCount < 0 ? static_cast<unsigned>(tracks.size()) : trackCount);
    header.Be16(division);
    Bytes file = Bytes().Chunk("MThd", header, true);
    for (const Bytes& track : tracks) file.Append(track);
    return file;
}

// A meta event: delta, 0xFF, the meta type, the text length as a variable-length quantity, then
// the raw bytes, including any zero bytes inside the string.
Bytes Text(unsigned delta, unsigned type, const std::string& text) {
    return Var(delta)
        .U8(0xFF)
        .U8(type)
        .Append(Var(static_cast<std::uint32_t>(text.size())))
        .Text(text);
}

// Reads a file built in memory, keeping the console quiet.
class MidiFileTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // Tests run side by side in one folder: each writes a file of its own.
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        // The file name comes from the suite and test names, so parallel tests never share a file.
        fileName_ = std::string(info->test_suite_name()) + "_" + info->name() + ".mid";
    }
    void TearDown() override { std::remove(fileName_.c_str()); }

    // Writes the bytes to this test's file and reads them into song_, which every Read in a test
    // reuses, so each result replaces the song from the previous Read.
    MidiReadResult Read(const Bytes& file) {
        return ReadMidiFile(file.WriteTo(fileName_), song_, console_);
    }

    // One decoded event as the reader stores it: time in ticks, the status byte, the channel field
    // and both data bytes.
    struct Expected {
        std::int32_t time;
        unsigned status;
        unsigned channel;
        unsigned d0;
        unsigned d1;
    };
    void ExpectEvents(const std::vector<Expected>& expected) {
        // The count is asserted first so the indexing below never runs past the song's events.
        ASSERT_EQ(song_.events.Count(), expected.size());
        for (std::size_t i = 0; i < expected.size(); ++i) {
            SCOPED_TRACE(i);
            const MidiEvent& e = song_.events[i];
            EXPECT_EQ(e.time, expected[i].time);
            EXPECT_EQ(e.status, expected[i].status);
            EXPECT_EQ(e.channel, expected[i].channel);
            EXPECT_EQ(e.data[0], expected[i].d0);
            EXPECT_EQ(e.data[1], expected[i].d1);
        }
    }

    // Catches everything the reader prints, so tests can compare the exact console text.
    common::CaptureConsole console_;
    MidiSong song_;
    std::string fileName_;
};

// A single format-0 track with one event of each kind; the decoded song must keep the file's
// order, with times accumulated from the deltas.
TEST_F(MidiFileTest, FormatZeroKeepsFileOrderAndDecodesEachKind) {
    Bytes events;
    // Tempo meta event of three bytes 07 A1 20, that is 500000 microseconds per quarter.
    events.Append(Var(0)).U8(0xFF).U8(0x51).U8(3).U8(0x07).U8(0xA1).U8(0x20);
    events.Append(Var(0)).U8(0xC2).U8(5);
    events.Append(Var(10)).U8(0x92).U8(60).U8(100);
    events.Append(Var(5)).U8(0xB2).U8(7).U8(90);
    // Pitch bend of LSB 0x01 and MSB 0x40.
    events.Append(Var(0)).U8(0xE2).U8(0x01).U8(0x40);
    events.Append(Var(0)).U8(0xD2).U8(33);
    events.Append(Var(0)).U8(0xA2).U8(60).U8(20);
    // A delta of 200 takes two bytes (0x81 0x48), giving time 15 + 200 = 215.
    events.Append(Text(200, 0x05, "la"));
    events.Append(Var(0)).U8(0x82).U8(60).U8(64);
    // System common messages: they carry no channel, and the expectations below show the low
    // nibble of the status stored in the channel field.
    events.Append(Var(1)).U8(0xF2).U8(3).U8(4);
    events.Append(Var(0)).U8(0xF3).U8(9);
    events.Append(Var(0)).U8(0xF8);
    events.Append(EndOfTrack());
    ASSERT_EQ(Read(Smf(0, 96, {Track(events)})), MidiReadResult::kOk);
    // A successful read prints exactly one line naming the file, and nothing else.
    EXPECT_EQ(console_.Output(), "Reading midi file " + fileName_ + "\n");
    EXPECT_TRUE(song_.header.read);
    EXPECT_EQ(song_.header.format, 0);
    EXPECT_EQ(song_.header.trackCount, 1);
    EXPECT_EQ(song_.header.division, 96);
    EXPECT_FALSE(song_.header.smpte);
    // Meta events keep their type in the channel field and a numeric value such as the tempo in
    // the data bytes, least significant byte first: 0x07A120 appears as 0x20, 0xA1.
    ExpectEvents({
        {0, 0xFF, 0x51, 0x20, 0xA1},
        {0, 0xC2, 2, 5, 0},
        {10, 0x92, 2, 60, 100},
        {15, 0xB2, 2, 7, 90},
        {15, 0xE2, 2, 0x01, 0x20},  // 1 + 128 * 64 = 8193 little-endian
        {15, 0xD2, 2, 33, 0},
        {15, 0xA2, 2, 60, 20},
        {215, 0xFF, 0x05, 1, 0},  // refers to its block
        {215, 0x82, 2, 60, 64},
        {216, 0xF2, 2, 3, 4},
        {216, 0xF3, 3, 9, 0},
        {216, 0xF8, 8, 0, 0},
    });
    // TempoValue reassembles the bytes kept in the event, and BendValue rebuilds the 14-bit bend
    // from its two data bytes.
    EXPECT_EQ(TempoValue(song_.events[0]), 500000u);
    EXPECT_EQ(BendValue(song_.events[4]), 8193u);
    EXPECT_EQ(MetaText(song_.events, song_.events[7]), "la");
    // MetaText answers an empty string for any event that has no text block.
    EXPECT_EQ(MetaText(song_.events, song_.events[0]), "");  // tempo has no text
    EXPECT_EQ(MetaText(song_.events, song_.events[2]), "");
}

// Three tracks on channels 0, 1 and 2, so the channel field tells each event's track. At time 10,
// track 0's two events come first, then track 1's and then track 2's.
TEST_F(MidiFileTest, TracksMergeByTimeWithEarlierTracksFirstOnTies) {
    Bytes first, second, third;
    first.Append(Var(0)).U8(0x90).U8(1).U8(1);
    first.Append(Var(10)).U8(0x90).U8(2).U8(1);
    first.Append(Var(0)).U8(0x90).U8(3).U8(1);
    first.Append(EndOfTrack());
    second.Append(Var(0)).U8(0x91).U8(4).U8(1);
    second.Append(Var(5)).U8(0x91).U8(5).U8(1);
    second.Append(Var(5)).U8(0x91).U8(6).U8(1);
    second.Append(Var(20)).U8(0x91).U8(7).U8(1);
    second.Append(EndOfTrack());
    third.Append(Var(10)).U8(0x92).U8(8).U8(1);
    third.Append(EndOfTrack());
    ASSERT_EQ(Read(Smf(1, 480, {Track(first), Track(second), Track(third)})), MidiReadResult::kOk);
    ExpectEvents({
        {0, 0x90, 0, 1, 1},
        {0, 0x91, 1, 4, 1},
        {5, 0x91, 1, 5, 1},
        {10, 0x90, 0, 2, 1},
        {10, 0x90, 0, 3, 1},
        {10, 0x91, 1, 6, 1},
        {10, 0x92, 2, 8, 1},
        {30, 0x91, 1, 7, 1},
    });
}

// A meta event between channel messages leaves running status in place, and a track that starts
// with a data byte continues the status left by the track before it.
TEST_F(MidiFileTest, RunningStatusSurvivesMetaEventsAndTracks) {
    Bytes first, second;
    first.Append(Var(0)).U8(0x93).U8(60).U8(100);
    first.Append(Text(0, 0x01, "verse"));
    first.Append(Var(4)).U8(62).U8(0);  // still a note-on of channel 3
    first.Append(EndOfTrack());
    // At time 2, this event is merged ahead of the first track's event at time 4.
    second.Append(Var(2)).U8(64).U8(70);  // the last status of the first track
    second.Append(EndOfTrack());
    ASSERT_EQ(Read(Smf(1, 96, {Track(first), Track(second)})), MidiReadResult::kOk);
    ExpectEvents({
        {0, 0x93, 3, 60, 100},
        {0, 0xFF, 0x01, 1, 0},
        {2, 0x93, 3, 64, 70},
        {4, 0x93, 3, 62, 0},
    });
}

// Keys come only from note-on events, velocity 0 included. Programs come from program changes plus
// program 0. Channels come from every channel message, note-off included.
TEST_F(MidiFileTest, UsageSetsCollectKeysProgramsAndChannels) {
    Bytes events;
    events.Append(Var(0)).U8(0x94).U8(61).U8(0);  // velocity 0 still counts
    events.Append(Var(0)).U8(0x85).U8(62).U8(0);  // note-off does not
    events.Append(Var(0)).U8(0xC9).U8(127);
    events.Append(Var(0)).U8(0xBF).U8(7).U8(1);
    events.Append(Text(0, 0x03, "name"));
    // A system exclusive message with one data byte; neither it nor the meta event above adds a
    // channel.
    events.Append(Var(0)).U8(0xF0).U8(0x7E).U8(0xF7);
    events.Append(EndOfTrack());
    ASSERT_EQ(Read(Smf(0, 96, {Track(events)})), MidiReadResult::kOk);
    EXPECT_EQ(song_.events[0].status, 0x94);
    EXPECT_EQ(song_.usage.usedKeys.count(), 1u);
    EXPECT_TRUE(song_.usage.usedKeys.test(61));
    // Program 0 is counted because channels 4, 5 and 15 never change program.
    EXPECT_EQ(song_.usage.usedPrograms.count(), 2u);
    EXPECT_TRUE(song_.usage.usedPrograms.test(0));
    EXPECT_TRUE(song_.usage.usedPrograms.test(127));
    // The four channels used, as a bit mask: 4 (note-on), 5 (note-off), 9 (program change) and 15
    // (controller).
    EXPECT_EQ(song_.usage.usedChannels.to_ulong(), (1u << 4) | (1u << 5) | (1u << 9) | (1u << 15));

    // No program change: every channel still plays program 0.
    ASSERT_EQ(Read(Smf(0, 96, {Track(EndOfTrack())})), MidiReadResult::kOk);
    EXPECT_EQ(song_.usage.usedPrograms.count(), 1u);
    EXPECT_TRUE(song_.usage.usedPrograms.test(0));
    EXPECT_TRUE(song_.usage.usedKeys.none());
    EXPECT_TRUE(song_.usage.usedChannels.none());
}

// Var(0x0FFFFFFF) is FF FF FF 7F, the largest four-byte quantity; the hand-written bytes that
// follow never end, so the reader has to cut them off.
TEST_F(MidiFileTest, VariableLengthQuantitiesStopAfterFourBytes) {
    Bytes events;
    events.Append(Var(0x0FFFFFFF)).U8(0x90).U8(1).U8(2);
    // Five continuation-style bytes: four make the delta, the fifth (0x40)
    // is the event's first byte, a data byte under running status.
    events.U8(0x81).U8(0x81).U8(0x81).U8(0x81).U8(0x40).U8(0x50);
    events.Append(EndOfTrack());
    ASSERT_EQ(Read(Smf(0, 96, {Track(events)})), MidiReadResult::kOk);
    // Four groups of 1: 2113665 ticks, added to the previous time.
    const std::int32_t fourBytes = ((1 * 128 + 1) * 128 + 1) * 128 + 1;
    ExpectEvents({
        {0x0FFFFFFF, 0x90, 0, 1, 2},
        {0x0FFFFFFF + fourBytes, 0x90, 0, 0x40, 0x50},
    });
}

// System exclusive data runs from after 0xF0 up to 0xF7; no length byte is read, and the data is
// kept as a block with both markers left out.
TEST_F(MidiFileTest, SystemExclusiveKeepsItsBytesUpToTheEndMarker) {
    Bytes events;
    // The stored block below is 05 7E 7F 09 01: the first byte is data, not a length.
    events.Append(Var(0)).U8(0xF0).U8(0x05).U8(0x7E).U8(0x7F).U8(0x09).U8(0x01).U8(0xF7);
    events.Append(Var(3)).U8(0xF0).U8(0xF7);
    events.Append(Var(0)).U8(0x90).U8(60).U8(1);
    events.Append(EndOfTrack());
    ASSERT_EQ(Read(Smf(0, 96, {Track(events)})), MidiReadResult::kOk);
    ASSERT_EQ(song_.events.Count(), 3u);
    const auto block = song_.events.Block(song_.events[0]);
    EXPECT_EQ(std::vector<std::uint8_t>(block.begin(), block.end()),
              (std::vector<std::uint8_t>{0x05, 0x7E, 0x7F, 0x09, 0x01}));
    EXPECT_EQ(song_.events[1].time, 3);
    EXPECT_EQ(song_.events[1].status, 0xF0);
    // A message of just F0 F7 is still an event, with an empty block.
    EXPECT_TRUE(song_.events.Block(song_.events[1]).empty());
    EXPECT_EQ(MetaText(song_.events, song_.events[0]), "");  // not a meta event
    EXPECT_EQ(song_.events[2].status, 0x90);
}

// The block keeps every byte of a text up to 32767. MetaText returns at most 255 of them and stops
// at the first zero byte.
TEST_F(MidiFileTest, MetaTextIsCutAt255BytesAndEmptyWithoutBlock) {
    const std::string longText(300, 'x');
    Bytes events;
    events.Append(Text(0, 0x05, longText));
    events.Append(Text(0, 0x01, ""));
    events.Append(Text(0, 0x7F, std::string(32767, 'y')));
    // An eight-byte text with a zero byte after "Hi".
    events.Append(Text(0, 0x01, std::string("Hi\0there", 8)));
    events.Append(EndOfTrack());
    ASSERT_EQ(Read(Smf(0, 96, {Track(events)})), MidiReadResult::kOk);
    ASSERT_EQ(song_.events.Count(), 4u);
    EXPECT_EQ(MetaText(song_.events, song_.events[3]), "Hi");  // a zero byte ends the text
    // The block below still holds all 300 bytes; only the answer of MetaText is cut.
    EXPECT_EQ(MetaText(song_.events, song_.events[0]), std::string(255, 'x'));
    EXPECT_EQ(song_.events.Block(song_.events[0]).size(), 300u);
    EXPECT_EQ(MetaText(song_.events, song_.events[1]), "");
    // Unlike a text with bytes, whose data[0] was 1 in the first test, the empty text has no block
    // and data[0] stays 0.
    EXPECT_EQ(song_.events[1].data[0], 0);
    EXPECT_EQ(song_.events.Block(song_.events[2]).size(), 32767u);
}

// Each broken track is left out; the tracks after it are still read.
TEST_F(MidiFileTest, UnreadableTracksAreLeftOut) {
    // Every case puts one broken track before two good ones, each of which holds a single note-on
    // at tick 7. Being first also means the data-byte case has no running status from any earlier
    // track.
    const Bytes good = Track(Bytes().Append(Var(7)).U8(0x90).U8(50).U8(60).Append(EndOfTrack()));
    const Bytes tempo = Bytes().Append(Var(0)).U8(0xFF).U8(0x51);
    struct Case {
        const char* what;
        Bytes broken;
    };
    // Nine deltas of 0x0FFFFFFF reach 2415919095 ticks, past 2^31 - 2 = 2147483646; eight would
    // stay below it at 2147483640.
    const std::vector<Case> cases = {
        {"tempo of two bytes", Track(Bytes(tempo).U8(2).U8(1).U8(2).Append(EndOfTrack()))},
        {"tempo of four bytes", Track(Bytes(tempo).U8(4).Be32(500000).Append(EndOfTrack()))},
        {"status 0xF1", Track(Bytes().Append(Var(0)).U8(0xF1).U8(0).Append(EndOfTrack()))},
        {"data byte before any status",
         Track(Bytes().Append(Var(0)).U8(0x40).U8(0x40).Append(EndOfTrack()))},
        {"meta text longer than 32767 bytes",
         Track(Text(0, 0x01, std::string(32768, 'z')).Append(EndOfTrack()))},
        {"chunk that is not MTrk",
         Bytes().Chunk("MTrX", Bytes().Append(Var(0)).U8(0x90).U8(1).U8(1).Append(EndOfTrack()),
                       true)},
        {"time beyond 2^31 - 2 ticks",
         [] {
             Bytes events;
             for (int i = 0; i < 9; ++i) events.Append(Var(0x0FFFFFFF)).U8(0xF8);
             return Track(events.Append(EndOfTrack()));
         }()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Both good tracks must survive, giving two identical events, whichever way the first
        // track is broken.
        ASSERT_EQ(Read(Smf(1, 96, {c.broken, good, good})), MidiReadResult::kOk);
        ExpectEvents({{7, 0x90, 0, 50, 60}, {7, 0x90, 0, 50, 60}});
    }
}

// The whole file holds four events, one in the first track and three in the second.
TEST_F(MidiFileTest, FileEndingInsideATrackKeepsTheTracksBeforeIt) {
    Bytes first, second;
    first.Append(Var(1)).U8(0x90).U8(10).U8(11).Append(EndOfTrack());
    second.Append(Var(2)).U8(0x91).U8(20).U8(21);
    second.Append(Var(0)).U8(0xF0).U8(1).U8(2).U8(0xF7);
    second.Append(Text(0, 0x01, "abc")).Append(EndOfTrack());
    const Bytes whole = Smf(1, 96, {Track(first), Track(second)});
    // The offset where the second track chunk begins: the file size minus that chunk's size.
    const std::size_t secondStart = whole.Size() - Track(second).Size();
    ASSERT_EQ(Read(whole), MidiReadResult::kOk);
    ASSERT_EQ(song_.events.Count(), 4u);
    // Every prefix from four bytes on still reads as a song. Only once the first track is complete
    // does its one event appear, and the unfinished second track adds nothing.
    for (std::size_t length = 4; length < whole.Size(); ++length) {
        SCOPED_TRACE(length);
        ASSERT_EQ(Read(whole.Prefix(length)), MidiReadResult::kOk);
        EXPECT_EQ(song_.events.Count(), length >= secondStart ? 1u : 0u);
    }
    // A chunk whose size fits but whose events run past the file's end.
    const Bytes runaway = Track(Bytes().U8(0).U8(0x90).U8(1));
    ASSERT_EQ(Read(Smf(1, 96, {Track(first), runaway})), MidiReadResult::kOk);
    EXPECT_EQ(song_.events.Count(), 1u);
}

// Anything but MThd in the first four bytes answers kNotMidi and leaves the song empty, even when
// a valid song follows later in the file.
TEST_F(MidiFileTest, AFileThatDoesNotStartWithTheHeaderIsNoSong) {
    const Bytes song =
        Smf(0, 120, {Track(Bytes().Append(Var(0)).U8(0xC0).U8(3).Append(EndOfTrack()))});
    Bytes junkFirst;
    junkFirst.Chunk("XYZW", Bytes().Text("junk"), true).Append(song);
    Bytes wave;
    wave.Text("RIFF").Le32(4).Text("WAVE");
    const struct {
        const char* what;
        Bytes file;
    } cases[] = {
        {"empty", Bytes()},
        {"three bytes of a header", song.Prefix(3)},
        {"a track without a header", Bytes().Chunk("MTrk", EndOfTrack(), true)},
        {"another chunk before the header", junkFirst},
        {"a sound file", wave},
        {"header in lower case", Bytes().Text("mthd").Append(song)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_EQ(Read(c.file), MidiReadResult::kNotMidi);
        EXPECT_EQ(song_.events.Count(), 0u);
    }
    EXPECT_EQ(MidiReadMessageId(MidiReadResult::kNotMidi), kNotAMidiFile);

    // After all those failures, the unchanged song still reads normally.
    ASSERT_EQ(Read(song), MidiReadResult::kOk);
    EXPECT_EQ(song_.header.division, 120);
    EXPECT_EQ(song_.events.Count(), 1u);

    // A header chunk shorter than six bytes reads the rest as zeros.
    ASSERT_EQ(Read(Bytes().Chunk("MThd", Bytes().Be16(0).Be16(1), true)),
              MidiReadResult::kInvalidDivision);
}

// A positive division is ticks per quarter. With the top bit set, the high byte is minus the
// frames per second and the low byte is ticks per frame, as in the standard MIDI file format.
TEST_F(MidiFileTest, DivisionGivesTicksPerQuarterOrTimeCode) {
    struct Case {
        unsigned division;
        MidiReadResult result;
        bool smpte;
        unsigned fps;
        unsigned ticksPerFrame;
        double ticksPerSecond;
    };
    const Case cases[] = {
        {96, MidiReadResult::kOk, false, 0, 0, 0},
        {0x7FFF, MidiReadResult::kOk, false, 0, 0, 0},
        {0, MidiReadResult::kInvalidDivision, false, 0, 0, 0},
        {0xE728, MidiReadResult::kOk, true, 25, 40, 1000},  // -25 fps, 40 ticks
        {0xE850, MidiReadResult::kOk, true, 24, 80, 1920},  // -24 fps, 80 ticks
        {0xE204, MidiReadResult::kOk, true, 30, 4, 120},    // -30 fps
        {0xE30A, MidiReadResult::kOk, true, 29, 10, 299.7002997002997},
        {0xE700, MidiReadResult::kInvalidDivision, true, 25, 0, 0},
    };
    // The header keeps the raw division even when it is rejected, and for time code the frame
    // fields are filled in even when ticks per frame is zero.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.division);
        ASSERT_EQ(Read(Smf(0, c.division, {Track(EndOfTrack())})), c.result);
        EXPECT_EQ(song_.header.smpte, c.smpte);
        EXPECT_EQ(song_.header.division, c.division);
        if (c.smpte) {
            EXPECT_EQ(song_.header.framesPerSecond, c.fps);
            EXPECT_EQ(song_.header.ticksPerFrame, c.ticksPerFrame);
            // Ticks per second is frames times ticks per frame: 0xE728 gives 25 × 40 = 1000, and
            // 29 fps counts as 30000/1001, so 0xE30A gives 299.70...
            EXPECT_DOUBLE_EQ(SmpteTicksPerSecond(song_.header), c.ticksPerSecond);
        }
    }
    // Each failure maps to a message id, and kOk maps to 0.
    EXPECT_EQ(MidiReadMessageId(MidiReadResult::kInvalidDivision), kInvalidMidiDivision);
    EXPECT_EQ(MidiReadMessageId(MidiReadResult::kOk), 0);
}

// First fill the song, so the test can show that a failed open empties it.
TEST_F(MidiFileTest, MissingFileIsAnOpenErrorWithNothingWritten) {
    ASSERT_EQ(
        Read(Smf(0, 96, {Track(Bytes().Append(Var(0)).U8(0x90).U8(1).U8(1).Append(EndOfTrack()))})),
        MidiReadResult::kOk);
    // Cleared so the comparison below sees only what the failed open printed: no "Reading midi
    // file" line at all.
    console_.ClearOutput();
    EXPECT_EQ(ReadMidiFile("no_such_song.mid", song_, console_), MidiReadResult::kCouldNotOpen);
    EXPECT_EQ(MidiReadMessageId(MidiReadResult::kCouldNotOpen), kCouldNotOpenFile);
    EXPECT_EQ(console_.Output(), "");
    EXPECT_EQ(song_.events.Count(), 0u);  // the earlier song is gone
}

// Many zero-length track chunks whose bytes parse as events to the end of
// the file: each may be read at most once, or reading would take
// quadratic time.
TEST_F(MidiFileTest, DamagedTracksAreNotReadAgain) {
    // The header claims 65535 tracks, while one real track and 30000 eight-byte MTrk chunks of
    // size zero follow it.
    Bytes file = Smf(1, 96, {Track(Bytes().Append(Var(0)).U8(0xF4).Append(EndOfTrack()))}, 65535);
    for (int i = 0; i < 30000; ++i) file.Text("MTrk").Be32(0);
    ASSERT_EQ(Read(file), MidiReadResult::kOk);
    EXPECT_EQ(song_.events.Count(), 1u);
}

// Long songs of the smallest events of each kind: the song holds a few
// times the file's size at most (one record per event, each text once, no
// room of its own per event), whatever kind the events are.
TEST_F(MidiFileTest, LongSongsOfTinyEventsStayWithinAFewTimesTheFileSize) {
    // Each case repeats one minimal event until the track passes 1 MiB, then bounds the song's
    // memory at six times the file size.
    struct Case {
        const char* name;
        Bytes first;  // sets the running status where the kind has one
        Bytes each;
    };
    const Case cases[] = {
        {"notes under running status", Bytes().U8(0).U8(0x90).U8(60).U8(64),
         Bytes().U8(0).U8(60).U8(64)},
        {"program changes under running status", Bytes().U8(0).U8(0xC0).U8(1), Bytes().U8(0).U8(2)},
        {"one-letter texts", Bytes(), Text(0, 0x01, "a")},
        {"short system exclusive", Bytes(), Bytes().U8(0).U8(0xF0).U8(1).U8(0xF7)},
    };
    // Program changes under running status take two bytes each, so the bound leaves on average
    // about 12 bytes of memory per event.
    constexpr std::size_t kFileBytes = 1 << 20;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes events = c.first;
        // The opening event, when there is one, counts as an event too.
        std::size_t count = c.first.Size() > 0 ? 1 : 0;
        while (events.Size() < kFileBytes) {
            events.Append(c.each);
            ++count;
        }
        const Bytes file = Smf(0, 96, {Track(events.Append(EndOfTrack()))});
        ASSERT_EQ(Read(file), MidiReadResult::kOk);
        ASSERT_EQ(song_.events.Count(), count);
        EXPECT_LE(song_.events.MemoryBytes(), 6 * file.Size());
    }
}

// Tracks longer than the room merging borrows still merge by time, earlier
// tracks first on equal times, and within the same bound.
TEST_F(MidiFileTest, LongTracksMergeInPlaceInOrder) {
    // Five tracks of 40000 events each, with status 0x90 + t, so the channel of each event tells
    // its track.
    constexpr unsigned kTracks = 5;
    constexpr unsigned kEvents = 40000;
    std::vector<Bytes> tracks;
    for (unsigned t = 0; t < kTracks; ++t) {
        // Track t has events every t + 1 ticks, so times interleave and tie.
        Bytes events = Bytes().U8(0).U8(0x90 + t).U8(1).U8(1);
        // A one-byte delta of t + 1 and two data bytes under running status; the first data byte
        // wraps through 0 to 127.
        for (unsigned i = 1; i < kEvents; ++i) events.Append(Var(t + 1)).U8(i % 128).U8(1);
        tracks.push_back(Track(events.Append(EndOfTrack())));
    }
    const Bytes file = Smf(1, 96, tracks);
    ASSERT_EQ(Read(file), MidiReadResult::kOk);
    ASSERT_EQ(song_.events.Count(), kTracks * kEvents);
    std::vector<unsigned> seen(kTracks, 0);
    for (std::size_t i = 0; i < song_.events.Count(); ++i) {
        const MidiEvent& e = song_.events[i];
        const unsigned t = e.channel;
        ASSERT_LT(t, kTracks);
        // Each track's events keep their order: the n-th comes at n (t + 1).
        ASSERT_EQ(e.time, static_cast<std::int32_t>(seen[t] * (t + 1)));
        // The first event of each track was written with data byte 1; the later ones carry i %
        // 128.
        ASSERT_EQ(e.data[0], seen[t] == 0 ? 1 : seen[t] % 128);
        ++seen[t];
        if (i > 0) {
            const MidiEvent& before = song_.events[i - 1];
            // The merge order: times never decrease, and on equal times the lower track number
            // comes first.
            ASSERT_TRUE(before.time < e.time || (before.time == e.time && before.channel < t))
                << "at " << i;
        }
    }
    EXPECT_LE(song_.events.MemoryBytes(), 6 * file.Size());
}

// Mutations of a valid song: whatever the bytes, the reader answers, the
// song holds no more events than the file could describe, and (in the
// sanitizer build) nothing is read outside the data.
TEST_F(MidiFileTest, MutatedFilesGiveACleanSong) {
    // One track with tempo, text, system exclusive, notes on three channels and a bend, stored
    // twice in a format-1 file.
    Bytes events;
    events.Append(Var(0)).U8(0xFF).U8(0x51).U8(3).U8(0x07).U8(0xA1).U8(0x20);
    events.Append(Text(0, 0x05, "lyric"));
    events.Append(Var(0)).U8(0xF0).U8(3).U8(1).U8(2).U8(3).U8(0xF7);
    for (unsigned i = 0; i < 12; ++i) events.Append(Var(i * 40)).U8(0x90 + i % 3).U8(40 + i).U8(90);
    events.Append(Var(200)).U8(0xE0).U8(0).U8(0x40).Append(EndOfTrack());
    const Bytes original = Smf(1, 96, {Track(events), Track(events)});
    // A fixed seed makes the 2000 rounds the same on every run.
    std::uint32_t seed = 12345;
    auto random = [&seed] {
        // A linear congruential step modulo 2^32; the upper 16 bits come back, 0 to 65535, which
        // covers every byte index of this file of well under 65536 bytes.
        seed = seed * 1103515245u + 12345u;
        return seed >> 16;
    };
    for (int round = 0; round < 2000; ++round) {
        Bytes file = original;
        // Each round changes 1 to 6 bytes at random positions of a fresh copy.
        const unsigned changes = 1 + random() % 6;
        for (unsigned k = 0; k < changes; ++k) file[random() % file.Size()] = random() & 0xFF;
        const MidiReadResult result = Read(file);
        // The file always exists, so kCouldNotOpen is ruled out; any other result counts as a
        // failure.
        ASSERT_TRUE(result == MidiReadResult::kOk || result == MidiReadResult::kInvalidDivision ||
                    result == MidiReadResult::kNotMidi);
        // Every event needs at least a delta byte and a status or data byte, so a file of n bytes
        // describes at most n / 2 events.
        ASSERT_LE(song_.events.Count(), file.Size() / 2);
        for (std::size_t i = 1; i < song_.events.Count(); ++i) {
            ASSERT_LE(song_.events[i - 1].time, song_.events[i].time);
        }
        for (const MidiEvent& e : song_.events) {
            ASSERT_GE(e.time, 0);
            // A bend keeps a 14-bit value; every other channel message keeps 7-bit data bytes.
            if ((e.status & 0xF0) == 0xE0) {
                ASSERT_LT(BendValue(e), 16384);
            } else if (e.status < 0xF0) {
                ASSERT_LT(e.data[0], 128);
                ASSERT_LT(e.data[1], 128);
            }
            // The result is ignored; the call only checks that looking up a block never fails for
            // any stored event.
            MetaText(song_.events, e);
        }
    }
}

}  // namespace
}  // namespace vard
