// Live MIDI input: the ring between the MIDI thread and the player, the
// reading of raw messages, and whole programs played from a simulated
// keyboard (VARD_MIDI_IN) on the simulated sound card, whose output must be
// the same song played with -m, one ring and one block later.
#include "vard/midi/live_input.h"

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "tests/support/module_builder.h"
#include "tests/support/program_run.h"
#include "vard/engine/backend/emitter.h"

namespace vard {
namespace {

using Bytes = std::vector<std::uint8_t>;
using korvel_test::FileBytes;
using korvel_test::TempDirectory;

LiveMidiMessage Message(std::initializer_list<std::uint8_t> bytes, double seconds = 0.0) {
    LiveMidiMessage m;
    m.seconds = seconds;
    for (std::uint8_t b : bytes) m.bytes[m.size++] = b;
    return m;
}

TEST(LiveMidiQueueTest, KeepsOrderAndDropsTheNewestWhenFull) {
    LiveMidiQueue queue;
    LiveMidiMessage m;
    EXPECT_FALSE(queue.Peek(m));
    for (std::uint32_t i = 0; i < LiveMidiQueue::kCapacity; ++i)
        ASSERT_TRUE(queue.Push(Message({0x90, 60, 1}, i)));
    EXPECT_FALSE(queue.Push(Message({0x90, 61, 1}, -1)));
    EXPECT_EQ(queue.Dropped(), 1u);
    for (std::uint32_t i = 0; i < LiveMidiQueue::kCapacity; ++i) {
        ASSERT_TRUE(queue.Peek(m));
        ASSERT_EQ(m.seconds, i);
        queue.Pop();
    }
    EXPECT_FALSE(queue.Peek(m));
    queue.Pop();  // on an empty ring: nothing
    EXPECT_TRUE(queue.Push(Message({0x80, 60, 0}, 7)));
    ASSERT_TRUE(queue.Peek(m));
    EXPECT_EQ(m.bytes[0], 0x80);
}

TEST(LiveMidiEventTest, ChannelMessagesBecomeSongEvents) {
    struct Case {
        LiveMidiMessage message;
        bool taken;
        std::uint8_t status, channel, data0, data1;
    };
    const Case cases[] = {
        {Message({0x93, 60, 100}), true, 0x93, 3, 60, 100},
        {Message({0x80, 61, 0}), true, 0x80, 0, 61, 0},
        {Message({0xBF, 7, 127}), true, 0xBF, 15, 7, 127},
        {Message({0xC2, 5}), true, 0xC2, 2, 5, 0},
        {Message({0xD1, 90}), true, 0xD1, 1, 90, 0},
        // Bend 0x2000 + 1: the 14-bit value as a little-endian word.
        {Message({0xE0, 0x01, 0x40}), true, 0xE0, 0, 0x01, 0x20},
        {Message({0x90, 60}), false, 0, 0, 0, 0},    // incomplete
        {Message({0xF8}), false, 0, 0, 0, 0},        // clock
        {Message({0x40, 1, 2}), false, 0, 0, 0, 0},  // no status
        {Message({}), false, 0, 0, 0, 0},
    };
    for (const Case& c : cases) {
        MidiEvent e;
        ASSERT_EQ(ToMidiEvent(c.message, e), c.taken) << int(c.message.bytes[0]);
        if (!c.taken) continue;
        EXPECT_EQ(e.status, c.status);
        EXPECT_EQ(e.channel, c.channel);
        EXPECT_EQ(e.data[0], c.data0);
        EXPECT_EQ(e.data[1], c.data1);
    }
    MidiEvent bend;
    ASSERT_TRUE(ToMidiEvent(Message({0xE0, 0x7F, 0x7F}), bend));
    EXPECT_EQ(BendValue(bend), 16383);
}

// --- Whole programs on the simulated keyboard ---

void PutBig(Bytes& out, std::uint32_t value, int bytes) {
    for (int k = bytes - 1; k >= 0; --k) out.push_back(static_cast<std::uint8_t>(value >> (8 * k)));
}

struct TrackEvent {
    std::uint32_t tick;
    Bytes bytes;
};

// A format-0 file of events (deltas below 128 ticks).
Bytes MidiFile(std::uint16_t division, const std::vector<TrackEvent>& events) {
    Bytes track;
    std::uint32_t last = 0;
    for (const TrackEvent& e : events) {
        track.push_back(static_cast<std::uint8_t>(e.tick - last));
        last = e.tick;
        track.insert(track.end(), e.bytes.begin(), e.bytes.end());
    }
    track.insert(track.end(), {0x00, 0xFF, 0x2F, 0x00});
    Bytes file{'M', 'T', 'h', 'd'};
    PutBig(file, 6, 4);
    PutBig(file, 0, 2);
    PutBig(file, 1, 2);
    PutBig(file, division, 2);
    file.insert(file.end(), {'M', 'T', 'r', 'k'});
    PutBig(file, static_cast<std::uint32_t>(track.size()), 4);
    file.insert(file.end(), track.begin(), track.end());
    return file;
}

void WriteBytes(const std::string& name, const Bytes& bytes) {
    std::ofstream(name, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
}

std::vector<std::int16_t> Samples(const std::string& wav) {
    const Bytes b = FileBytes(wav);
    std::vector<std::int16_t> s;
    for (std::size_t at = 44; at + 1 < b.size(); at += 2)
        s.push_back(static_cast<std::int16_t>(b[at] | b[at + 1] << 8));
    return s;
}

// Two sine voices on channel 0 that follow pitch, velocity and bend, and a
// level voice on channel 1.
constexpr const char* kProgram =
    "{\n"
    "  mix = 0\n"
    "  midivoice([0], [0:127]) {\n"
    "    mix = mix + wavegen(4, midi(144, delta(440))) * midi(145) * 0.3 + midi(224) * 0.25\n"
    "  }\n"
    "  midivoice([0], [0:127]) {\n"
    "    mix = mix + wavegen(4, midi(144, delta(440))) * midi(145) * 0.3 + midi(224) * 0.25\n"
    "  }\n"
    "  midivoice([1], [0:127]) {\n"
    "    mix = mix + midi(145) * 0.2\n"
    "  }\n"
    "  outdevice(1, 8000, 2, 1, mix)\n"
    "}\n";

// Channel 0, 96 ticks a quarter (83 1/3 samples a tick at first, so every
// delta is rounded), a tempo change half way.
const std::vector<TrackEvent> kTune = {
    {3, {0x90, 60, 100}},
    {20, {0x90, 64, 80}},
    {35, {0xE0, 0x00, 0x50}},
    {50, {0x80, 60, 0}},
    {51, {0xFF, 0x51, 0x03, 0x07, 0xA1, 0x20}},
    {60, {0x90, 67, 127}},
    {61, {0x90, 64, 0}},
    {90, {0xE0, 0x00, 0x40}},
    {120, {0x80, 67, 30}},
};
// Channel 1 alone.
const std::vector<TrackEvent> kLevels = {
    {10, {0x91, 40, 50}}, {70, {0x91, 41, 90}}, {110, {0x81, 41, 0}}};

class LiveProgramTest : public ::testing::TestWithParam<const char*> {
  protected:
    void SetUp() override {
        if (std::string(GetParam()) == "native" && !NativeBackendAvailable())
            GTEST_SKIP() << "no native backend in this build";
        std::ofstream("live.tvn") << kProgram;
    }

    // Runs vard on the simulated card and answers what it played.
    std::vector<std::int16_t> Play(const std::string& environment, const std::string& options,
                                   const std::string& program = "live.tvn") {
        std::remove("played.wav");
        const vard::test::RunResult run = vard::test::RunProgram(
            vard::test::Program::kVard, options + " " + program,
            {.environment = "VARD_BACKEND=" + std::string(GetParam()) +
                            " VARD_AUDIO=sim VARD_AUDIO_OUT=played.wav " + environment});
        EXPECT_NE(run.status, -1);
        log = run.out;
        return Samples("played.wav");
    }

    TempDirectory dir;
    std::string log;
};

constexpr int kBlock = 100;
// The simulated card lets the program run eight blocks ahead; a message is
// placed one block after its arrival.
constexpr std::size_t kLatency = 9 * kBlock;

TEST_P(LiveProgramTest, TheKeyboardPlaysTheSongOneRingAndOneBlockLater) {
    WriteBytes("tune.mid", MidiFile(96, kTune));
    const std::vector<std::int16_t> song = Play("", "-mtune.mid -e3 -l100");
    ASSERT_EQ(song.size(), 24000u) << log;
    const std::vector<std::int16_t> live = Play("VARD_MIDI_IN=tune.mid", "--midi-in -e3 -l100");
    ASSERT_EQ(live.size(), 24000u) << log;
    std::size_t sounding = 0;
    for (std::int16_t s : song) sounding += s != 0;
    EXPECT_GT(sounding, 10000u);
    for (std::size_t n = 0; n < kLatency; ++n) ASSERT_EQ(live[n], 0) << "sample " << n;
    for (std::size_t n = 0; n + kLatency < live.size(); ++n)
        ASSERT_EQ(live[n + kLatency], song[n]) << "sample " << n;
}

TEST_P(LiveProgramTest, TheSongAndTheKeyboardPlayTogether) {
    WriteBytes("tune.mid", MidiFile(96, kTune));
    WriteBytes("levels.mid", MidiFile(96, kLevels));
    const std::vector<std::int16_t> song = Play("", "-mtune.mid -e3 -l100");
    const std::vector<std::int16_t> keys = Play("VARD_MIDI_IN=levels.mid", "--midi-in -e3 -l100");
    const std::vector<std::int16_t> both =
        Play("VARD_MIDI_IN=levels.mid", "-mtune.mid --midi-in -e3 -l100");
    ASSERT_EQ(both.size(), song.size()) << log;
    ASSERT_EQ(keys.size(), song.size()) << log;
    bool keysPlayed = false;
    for (std::size_t n = 0; n < both.size(); ++n) {
        ASSERT_EQ(both[n], song[n] + keys[n]) << "sample " << n;
        keysPlayed = keysPlayed || keys[n] != 0;
    }
    EXPECT_TRUE(keysPlayed);
}

// A song filters the blocks compiled; a keyboard may play any channel, so
// every block is compiled (and a block's error shows).
TEST_P(LiveProgramTest, EveryVoiceBlockCompilesForTheKeyboard) {
    WriteBytes("tune.mid", MidiFile(96, kTune));
    std::ofstream("unused.tvn") << "{\n  mix = 0\n  midivoice([5], [0]) {\n    mix = nosuch\n  }\n"
                                   "  outdevice(1, 8000, 2, 1, mix)\n}\n";
    Play("", "-mtune.mid -e0.1", "unused.tvn");
    EXPECT_NE(log.find("Done."), std::string::npos) << log;
    Play("VARD_MIDI_IN=tune.mid", "--midi-in -e0.1", "unused.tvn");
    EXPECT_NE(log.find("Unknown identifier \"nosuch\""), std::string::npos) << log;
}

TEST_P(LiveProgramTest, AKeyboardFileThatCannotBeReadEndsTheRunWithAMessage) {
    Play("VARD_MIDI_IN=absent.mid", "--midi-in -e0.1");
    EXPECT_NE(log.find("absent.mid"), std::string::npos) << log;
    EXPECT_EQ(log.find("Executing"), std::string::npos) << log;
}

INSTANTIATE_TEST_SUITE_P(Backends, LiveProgramTest, ::testing::Values("interp", "native"));

}  // namespace
}  // namespace vard
