// Tests of the MIDI writer: header, delta times, running status, the byte
// layout of each message kind, patched track lengths and the ordering of
// events that share a tick.
#include "korvel/midi_writer.h"

#include <gtest/gtest.h>

#include "tests/support/module_builder.h"

namespace {

using korvel::EventTracks;
using korvel::MidiWriter;
using Bytes = std::vector<uint8_t>;

// Encodes a single track with a fresh writer, so the bytes start at "MTrk" with no file header. A
// failed write is recorded as a test failure, but the bytes are still returned.
Bytes TrackBytes(const EventTracks& tracks, int t) {
    MidiWriter writer(tracks);
    EXPECT_TRUE(writer.WriteTrack(tracks.Track(t)));
    return writer.Bytes();
}

// Only the lowest length byte is filled in, so a body passed here must stay under 256 bytes.
Bytes Chunk(Bytes body) {
    Bytes out = {'M', 'T', 'r', 'k', 0, 0, 0, static_cast<uint8_t>(body.size())};
    for (std::uint8_t b : body) out.push_back(b);
    return out;
}

// Three tracks and no events: the header reads length 6, format 1, 3 tracks and a division of 0x30
// = 48.
TEST(MidiWriter, WritesTheHeaderForEveryTrack) {
    EventTracks tracks;
    tracks.Reset(3);
    MidiWriter writer(tracks);
    ASSERT_TRUE(writer.EncodeFile());
    const Bytes header(writer.Bytes().begin(), writer.Bytes().begin() + 14);
    EXPECT_EQ(header, (Bytes{0x4D, 0x54, 0x68, 0x64, 0, 0, 0, 6, 0, 1, 0, 3, 0, 0x30}));
    // Three empty tracks follow.
    const Bytes empty = Chunk({0x00, 0xFF, 0x2F, 0x00});
    // Each empty track is an 8-byte chunk header plus the end-of-track meta event at delta 0,
    // making 12 bytes.
    ASSERT_EQ(writer.Bytes().size(), 14 + 3 * empty.size());
    EXPECT_TRUE(std::equal(empty.begin(), empty.end(), writer.Bytes().begin() + 14));
}

// ChannelEvent takes a time, a channel, a status and a value whose low byte is the first data byte
// and whose next byte is the second. `maker` only builds the events; each case inserts them into
// its own tracks.
TEST(MidiWriter, WritesMessagesWithRunningStatusAndDeltaTimes) {
    struct Case {
        const char* what;
        std::vector<korvel::TrackEvent> events;
        Bytes body;
    };
    EventTracks maker;
    // In the first case, the delta 768 = 6·128 encodes as 0x86 0x00. Pitch bend 8196 splits into
    // seven-bit halves, 4 and 64, giving 0x04 0x40. Tempo 500000 = 0x07A120, and 16777216 keeps
    // only its low 24 bits, which are zero. A meta event forces the next note-on to repeat 0x91,
    // and a change of channel from A2 to A4 needs a new status byte.
    const Case cases[] = {
        {"note with its end",
         {maker.ChannelEvent(0, 0, 192, 0), maker.ChannelEvent(0, 0, 144, 48 | 127 << 8),
          maker.ChannelEvent(768, 0, 144, 48)},
         {0x00, 0xC0, 0x00, 0x00, 0x90, 0x30, 0x7F, 0x86, 0x00, 0x30, 0x00, 0x00, 0xFF, 0x2F,
          0x00}},
        {"tempo values keep 24 bits",
         {maker.TempoEvent(0, 458752), maker.TempoEvent(0, 16777216)},
         {0x00, 0xFF, 0x51, 0x03, 0x07, 0x00, 0x00, 0x00, 0xFF, 0x51, 0x03, 0x00, 0x00, 0x00, 0x00,
          0xFF, 0x2F, 0x00}},
        {"pitch bend, then running status",
         {maker.ChannelEvent(0, 3, 224, 8196), maker.ChannelEvent(4, 3, 224, 8200)},
         {0x00, 0xE3, 0x04, 0x40, 0x04, 0x08, 0x40, 0x00, 0xFF, 0x2F, 0x00}},
        {"a channel message after a meta event carries its status",
         {maker.ChannelEvent(0, 1, 144, 60 | 100 << 8), maker.TempoEvent(0, 500000),
          maker.ChannelEvent(0, 1, 144, 60)},
         {0x00, 0x91, 0x3C, 0x64, 0x00, 0xFF, 0x51, 0x03, 0x07, 0xA1, 0x20, 0x00, 0x91, 0x3C, 0x00,
          0x00, 0xFF, 0x2F, 0x00}},
        {"key pressure and a change of channel",
         {maker.ChannelEvent(0, 2, 160, 50 | 64 << 8), maker.ChannelEvent(0, 4, 160, 50 | 64 << 8)},
         {0x00, 0xA2, 0x32, 0x40, 0x00, 0xA4, 0x32, 0x40, 0x00, 0xFF, 0x2F, 0x00}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EventTracks tracks;
        tracks.Reset(1);
        // Insert orders events by time, and each case lists its events in tick order, so the body
        // follows the listed order.
        for (const auto& e : c.events) tracks.Insert(0, e);
        // Chunk adds no end-of-track event, so every expected body ends with 00 FF 2F 00 itself.
        EXPECT_EQ(TrackBytes(tracks, 0), Chunk(c.body));
    }
}

// Track 0's length is 4 + 199·3 + 4 = 605 = 0x025D, so its length field needs two bytes where
// every earlier test used only the last.
TEST(MidiWriter, StartsEveryTrackAfreshAndPatchesLongLengths) {
    EventTracks tracks;
    tracks.Reset(2);
    // 200 notes of 3 bytes each in track 0: a length above one byte.
    for (uint32_t i = 0; i < 200; ++i) tracks.Insert(0, tracks.ChannelEvent(100, 0, 144, 60));
    tracks.Insert(1, tracks.ChannelEvent(100, 0, 144, 60));
    MidiWriter writer(tracks);
    ASSERT_TRUE(writer.EncodeFile());
    const Bytes& bytes = writer.Bytes();
    // Track 0: delta 100 with status, then 199 running-status events of delta 0.
    const uint32_t length0 = 4 + 199 * 3 + 4;
    // The file holds a 14-byte header, track 0 as an 8-byte chunk header plus 605 bytes, and track
    // 1 as an 8-byte chunk header plus an 8-byte body.
    ASSERT_EQ(bytes.size(), 14 + 8 + length0 + 8 + 8);
    EXPECT_EQ(Bytes(bytes.begin() + 14, bytes.begin() + 26),
              (Bytes{'M', 'T', 'r', 'k', 0, 0, static_cast<uint8_t>(length0 >> 8),
                     static_cast<uint8_t>(length0 & 0xFF), 100, 0x90, 60, 0}));
    // Track 1 repeats the status byte and counts its delta from 0 again.
    EXPECT_EQ(Bytes(bytes.begin() + 14 + 8 + length0, bytes.end()),
              Chunk({100, 0x90, 60, 0, 0x00, 0xFF, 0x2F, 0x00}));
}

// The last argument caps the text length. "kick\0junk" stops at its zero byte (4 bytes), the title
// stops at the cap of 6, and an empty text still writes a meta event of length 0.
TEST(MidiWriter, WritesTextEventsCutAtZeroOrMaximum) {
    EventTracks tracks;
    tracks.Reset(1);
    tracks.Append(0, tracks.MakeTextEvent(0, 3, std::string_view("kick\0junk", 9), 22));
    tracks.Append(0, tracks.MakeTextEvent(0, 1, "a long title text", 6));
    tracks.Append(0, tracks.MakeTextEvent(0, 3, "", 22));
    EXPECT_EQ(TrackBytes(tracks, 0),
              Chunk({0x00, 0xFF, 0x03, 0x04, 'k', 'i',  'c',  'k',  0x00, 0xFF, 0x01, 0x06, 'a',
                     ' ',  'l',  'o',  'n',  'g', 0x00, 0xFF, 0x03, 0x00, 0x00, 0xFF, 0x2F, 0x00}));
}

// Each value is written seven bits per byte, most significant group first, with the top bit set on
// every byte but the last. For example, 16384 = 1·128² gives 81 80 00, and 268435455 = 2^28 − 1 is
// the largest value four bytes hold.
TEST(MidiWriter, WritesVariableLengthQuantities) {
    const struct {
        uint32_t value;
        Bytes bytes;
    } cases[] = {
        {0, {0x00}},
        {127, {0x7F}},
        {128, {0x81, 0x00}},
        {768, {0x86, 0x00}},
        {16383, {0xFF, 0x7F}},
        {16384, {0x81, 0x80, 0x00}},
        {2097151, {0xFF, 0xFF, 0x7F}},
        {2097152, {0x81, 0x80, 0x80, 0x00}},
        {268435455, {0xFF, 0xFF, 0xFF, 0x7F}},
    };
    EventTracks tracks;
    for (const auto& c : cases) {
        MidiWriter writer(tracks);
        EXPECT_TRUE(writer.WriteVarLen(c.value));
        EXPECT_EQ(writer.Bytes(), c.bytes) << c.value;
    }
    MidiWriter writer(tracks);
    // 2^28 would need five bytes, so the call fails and leaves the output empty.
    EXPECT_FALSE(writer.WriteVarLen(268435456));
    EXPECT_TRUE(writer.Bytes().empty());
}

TEST(MidiWriter, FailsOnADeltaBeyondFourBytes) {
    EventTracks tracks;
    tracks.Reset(1);
    // A delta of 2^28 on the only event cannot be encoded, so encoding the whole file fails.
    tracks.Insert(0, tracks.ChannelEvent(268435456, 0, 144, 60));
    MidiWriter writer(tracks);
    EXPECT_FALSE(writer.EncodeFile());
}

// Each event goes after every event with the same tick and before every later one. Notes 6–8 land
// after 5 but before 50, and 51 lands after 50 but before 100.
TEST(EventTracks, KeepsEventsOfOneTickInTheOrderTheyWereMade) {
    EventTracks tracks;
    tracks.Reset(1);
    // Five events at tick 0 and one later, then more at tick 0 land between.
    for (uint8_t note = 1; note <= 5; ++note)
        tracks.Insert(0, tracks.ChannelEvent(0, 0, 144, note));
    tracks.Insert(0, tracks.ChannelEvent(8, 0, 144, 100));
    tracks.Insert(0, tracks.ChannelEvent(4, 0, 144, 50));
    for (uint8_t note = 6; note <= 8; ++note)
        tracks.Insert(0, tracks.ChannelEvent(0, 0, 144, note));
    tracks.Insert(0, tracks.ChannelEvent(4, 0, 144, 51));
    std::vector<int> notes;
    for (const auto& e : tracks.Track(0)) notes.push_back(e.payload[0]);
    EXPECT_EQ(notes, (std::vector<int>{1, 2, 3, 4, 5, 6, 7, 8, 50, 51, 100}));
}

// A missing directory gives kFailed, because the file cannot be created. /dev/full opens but fails
// every write, which gives kWriteFailed. The successful file holds the 14-byte header plus two
// empty 12-byte tracks.
TEST(MidiWriter, ReportsAFileThatCannotBeCreatedOrWritten) {
    korvel_test::TempDirectory dir;
    EventTracks tracks;
    tracks.Reset(2);
    EXPECT_EQ(korvel::WriteMidiFile("missing/dir/out.MID", tracks),
              korvel::MidiWriteResult::kFailed);
    EXPECT_EQ(korvel::WriteMidiFile("/dev/full", tracks), korvel::MidiWriteResult::kWriteFailed);
    ASSERT_EQ(korvel::WriteMidiFile("out.MID", tracks), korvel::MidiWriteResult::kOk);
    EXPECT_EQ(korvel_test::FileBytes("out.MID").size(), 14u + 2 * 12);
}

}  // namespace
