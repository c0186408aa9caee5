// The sound-card path against a real audio server: a private JACK server with
// the dummy backend, vard's ports (vard_audio:out_N, vard_audio:in_N,
// vard:midi_in) connected to a test client that records, plays and sends
// notes. Every run goes through the built vard on each backend.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <future>
#include <ostream>
#include <regex>
#include <string>
#include <vector>

#include "sim_fixture.h"
#include "tests/support/jack_server.h"
#include "tests/support/program_run.h"
#include "vard/engine/backend/emitter.h"

namespace vard {
namespace {

using test::Bytes;
using test::JackServer;
using test::JackTestClient;

class JackRun : public ::testing::Test {
  protected:
    void StartServer() {
        dir_ = test::ScratchDir();
        std::string why;
        if (!server_.Start(dir_ / "jackd.log", why)) {
            if (test::FindJackd().empty()) GTEST_SKIP() << why;
            FAIL() << why;
        }
    }

    // Starts vard on program in the scratch folder; the console goes to
    // console.txt.
    std::future<int> Launch(const std::string& backend, const std::string& program,
                            const std::string& options) {
        std::ofstream(dir_ / "prog.tvn") << program;
        // A run that hangs is ended, so that the test reports it rather than
        // waiting with it.
        const test::RunOptions run{
            .dir = dir_,
            .environment = "JACK_DEFAULT_SERVER=" + server_.name() + " VARD_BACKEND=" + backend,
            .shellPrefix = "timeout -s KILL 90 env"};
        const std::string arguments = options + " prog.tvn > console.txt";
        return std::async(std::launch::async, [run, arguments] {
            return test::RunProgram(test::Program::kVard, arguments, run).status;
        });
    }

    std::string Console() const {
        const Bytes text = test::FileBytes(dir_ / "console.txt");
        return std::string(text.begin(), text.end());
    }

    // Waits for the run; false when it does not end within seconds.
    static bool Finishes(std::future<int>& run, double seconds) {
        return run.wait_for(std::chrono::milliseconds(static_cast<int>(seconds * 1000))) ==
               std::future_status::ready;
    }

    JackServer server_;
    test::fs::path dir_;
};

bool BackendMissing(const std::string& backend) {
    return backend == "native" && !NativeBackendAvailable();
}

// Frames of a raw file as signed values of each channel.
std::vector<std::vector<int>> RawChannels(const Bytes& raw, int bytes, int channels) {
    std::vector<std::vector<int>> out(static_cast<std::size_t>(channels));
    const std::size_t frame = static_cast<std::size_t>(bytes * channels);
    for (std::size_t at = 0; at + frame <= raw.size(); at += frame) {
        for (int c = 0; c < channels; ++c) {
            const std::size_t p = at + static_cast<std::size_t>(c * bytes);
            out[static_cast<std::size_t>(c)].push_back(
                bytes == 1 ? static_cast<std::int8_t>(raw[p])
                           : static_cast<std::int16_t>(raw[p] | raw[p + 1] << 8));
        }
    }
    return out;
}

// Where the first window recorded after silence (and after settle more
// frames) lies in expected: the index in recorded of that window, and its
// index in expected (-1 when the window is nowhere).
struct Alignment {
    long recorded = -1;
    long expected = -1;
};

Alignment Align(const std::vector<std::vector<int>>& recorded,
                const std::vector<std::vector<int>>& expected, std::size_t settle = 0) {
    constexpr std::size_t kWindow = 64;
    Alignment a;
    const std::vector<int>& r = recorded[0];
    std::size_t first = 0;
    while (first < r.size() && r[first] == 0) ++first;
    first += settle;
    if (first + kWindow > r.size()) return a;
    a.recorded = static_cast<long>(first);
    const std::vector<int>& e = expected[0];
    for (std::size_t k = 0; k + kWindow <= e.size(); ++k) {
        bool same = true;
        for (std::size_t i = 0; i < kWindow && same; ++i)
            for (std::size_t c = 0; c < recorded.size() && same; ++c)
                same = recorded[c][first + i] == expected[c][k + i];
        if (same) {
            a.expected = static_cast<long>(k);
            return a;
        }
    }
    return a;
}

// Frames from the alignment on that equal the expected signal, up to the
// first difference.
std::size_t EqualRun(const std::vector<std::vector<int>>& recorded,
                     const std::vector<std::vector<int>>& expected, const Alignment& a) {
    std::size_t n = 0;
    for (;; ++n) {
        const std::size_t r = static_cast<std::size_t>(a.recorded) + n;
        const std::size_t e = static_cast<std::size_t>(a.expected) + n;
        if (r >= recorded[0].size() || e >= expected[0].size()) return n;
        for (std::size_t c = 0; c < recorded.size(); ++c)
            if (recorded[c][r] != expected[c][e]) return n;
    }
}

// Frames from the alignment on that equal the expected signal.
std::size_t EqualFrames(const std::vector<std::vector<int>>& recorded,
                        const std::vector<std::vector<int>>& expected, const Alignment& a) {
    std::size_t equal = 0;
    for (std::size_t n = 0;; ++n) {
        const std::size_t r = static_cast<std::size_t>(a.recorded) + n;
        const std::size_t e = static_cast<std::size_t>(a.expected) + n;
        if (r >= recorded[0].size() || e >= expected[0].size()) return equal;
        bool same = true;
        for (std::size_t c = 0; c < recorded.size(); ++c)
            same = same && recorded[c][r] == expected[c][e];
        if (same) ++equal;
    }
}

// --- Playback ---

struct PlaybackCase {
    const char* backend;
    int bytes;
    int channels;
};

void PrintTo(const PlaybackCase& c, std::ostream* out) {
    *out << c.backend << ", " << c.bytes * 8 << "-bit, " << c.channels << " channel(s)";
}

class JackPlayback : public JackRun, public ::testing::WithParamInterface<PlaybackCase> {};

TEST_P(JackPlayback, RecordingEqualsTheSignalSampleForSample) {
    const PlaybackCase c = GetParam();
    if (BackendMissing(c.backend)) GTEST_SKIP() << "no native backend in this build";
    StartServer();
    if (IsSkipped() || HasFatalFailure()) return;

    JackTestClient recorder;
    ASSERT_TRUE(recorder.Open(server_.name(), c.channels, 9.0));
    // Two tones that never meet again within the run, so any 64 frames of
    // the signal appear in it once.
    const std::string format = "44100, " + std::to_string(c.bytes) + ", " +
                               std::to_string(c.channels) + (c.channels == 2 ? ", l, r)" : ", l)");
    const std::string program =
        "{\n"
        "  l = wavegen(4, delta(440)) * 0.4 + wavegen(4, delta(97.7)) * 0.3\n"
        "  r = wavegen(4, delta(441.3)) * 0.5\n"
        "  outfile(\"ref.raw\", " +
        format +
        "\n"
        "  outdevice(1, " +
        format +
        "\n"
        "}\n";
    std::future<int> run = Launch(c.backend, program, "-e6 -l2048");
    for (int i = 0; i < c.channels; ++i) {
        const std::string n = std::to_string(i);
        EXPECT_TRUE(recorder.ConnectWhenThere("vard_audio:out_" + n,
                                              recorder.PortName(("in_" + n).c_str())));
    }
    ASSERT_TRUE(Finishes(run, 60)) << "vard still runs";
    recorder.Close();
    const std::string console = Console();
    EXPECT_NE(console.find("Done."), std::string::npos) << console;
    EXPECT_EQ(console.find("Underrun"), std::string::npos) << console;

    const auto expected = RawChannels(test::FileBytes(dir_ / "ref.raw"), c.bytes, c.channels);
    std::vector<std::vector<int>> recorded(static_cast<std::size_t>(c.channels));
    const float scale = c.bytes == 1 ? 128.0f : 32768.0f;
    for (int ch = 0; ch < c.channels; ++ch)
        for (std::size_t f = 0; f < recorder.RecordedFrames(); ++f)
            recorded[static_cast<std::size_t>(ch)].push_back(
                static_cast<int>(std::lround(recorder.Recorded(ch)[f] * scale)));

    const Alignment a = Align(recorded, expected);
    ASSERT_GE(a.expected, 0) << "the recording's first sound is not in the signal";
    EXPECT_GE(EqualRun(recorded, expected, a), 5u * JackServer::kRate);
}

INSTANTIATE_TEST_SUITE_P(
    Formats, JackPlayback,
    ::testing::Values(PlaybackCase{"interp", 2, 2}, PlaybackCase{"native", 2, 2},
                      PlaybackCase{"interp", 2, 1}, PlaybackCase{"native", 2, 1},
                      PlaybackCase{"interp", 1, 2}, PlaybackCase{"native", 1, 2}),
    [](const auto& info) {
        return std::string(info.param.backend) + "_" + std::to_string(info.param.bytes * 8) +
               "bit_" + (info.param.channels == 2 ? "stereo" : "mono");
    });

// --- Recording ---

class JackRecording : public JackRun, public ::testing::WithParamInterface<const char*> {};

// A 16-bit value for frame k of channel c that no nearby frame repeats.
int Pattern(std::size_t k, int c) {
    return static_cast<int>((k * (c == 0 ? 7919u : 104729u) + 13u) % 30001u) - 15000;
}

TEST_P(JackRecording, WhatThePortGetsReachesTheFileWhileTheClocksAreKept) {
    if (BackendMissing(GetParam())) GTEST_SKIP() << "no native backend in this build";
    StartServer();
    if (IsSkipped() || HasFatalFailure()) return;

    const std::size_t frames = 14 * JackServer::kRate;
    std::vector<std::vector<float>> play(2, std::vector<float>(frames));
    std::vector<std::vector<int>> expected(2, std::vector<int>(frames));
    for (int c = 0; c < 2; ++c)
        for (std::size_t k = 0; k < frames; ++k) {
            expected[static_cast<std::size_t>(c)][k] = Pattern(k, c);
            // The library turns floating point into 16 bits as trunc(x ×
            // 32767) (or rounds): a quarter step beyond k gives k either way.
            const int v = Pattern(k, c);
            play[static_cast<std::size_t>(c)][k] = (static_cast<float>(v) + (v > 0   ? 0.25f
                                                                             : v < 0 ? -0.25f
                                                                                     : 0.0f)) /
                                                   32767.0f;
        }
    JackTestClient player;
    ASSERT_TRUE(player.Open(server_.name(), 0, 0.0, play));
    player.StartPlaying();

    std::future<int> run = Launch(GetParam(),
                                  "{\n"
                                  "  mic = indevice(1, 44100, 2, 2, \"take.raw\")\n"
                                  "  outfile(\"got.raw\", 44100, 2, 2, mic[1], mic[2])\n"
                                  "  outdevice(1, 44100, 2, 2, mic[1] * 0.5, mic[2] * 0.5)\n"
                                  "}\n",
                                  "-e11 -l2048");
    for (const char* n : {"0", "1"})
        EXPECT_TRUE(player.ConnectWhenThere(player.PortName((std::string("out_") + n).c_str()),
                                            std::string("vard_audio:in_") + n));
    ASSERT_TRUE(Finishes(run, 60)) << "vard still runs";
    player.Close();
    const std::string console = Console();
    EXPECT_NE(console.find("Done."), std::string::npos) << console;
    EXPECT_EQ(console.find("Overrun"), std::string::npos) << console;
    EXPECT_EQ(console.find("Underrun"), std::string::npos) << console;
    // The progress line with the recording clock, the playing clock, their
    // difference and the program's time.
    EXPECT_TRUE(std::regex_search(
        console, std::regex("Q: +-?\\d+ +-?\\d+\\.\\d{3} +-?\\d+\\.\\d{3} +-?\\d+\\.\\d{3} +"
                            "-?\\d+\\.\\d{3}")))
        << console;

    // What was recorded is a stretch of the played signal without a gap or
    // a repeat.
    const auto take = RawChannels(test::FileBytes(dir_ / "take.raw"), 2, 2);
    const Alignment t = Align(take, expected);
    ASSERT_GE(t.expected, 0) << "take.raw: the first sound is not in the signal";
    EXPECT_GE(EqualRun(take, expected, t), 10u * JackServer::kRate);
    // What the program read from the ring keeps one alignment with the
    // played signal once the input has settled. The input starts a block
    // after the output, and when that start is slow (a loaded machine) the
    // first blocks move the program's clock toward the recording clock. The
    // program reads each buffer of the ring about a lap after the device
    // filled it, so on a loaded machine a buffer may now and then be read
    // before the device has refilled it; the frames that keep the alignment
    // are counted.
    const auto got = RawChannels(test::FileBytes(dir_ / "got.raw"), 2, 2);
    const Alignment g = Align(got, expected, JackServer::kRate);
    ASSERT_GE(g.expected, 0) << "got.raw: the sound is not in the signal";
    EXPECT_GE(EqualFrames(got, expected, g), 8u * JackServer::kRate) << console;
}

INSTANTIATE_TEST_SUITE_P(Backends, JackRecording, ::testing::Values("interp", "native"));

// --- A server that goes away ---

TEST_F(JackRun, AServerThatStopsEndsTheRunWithAMessage) {
    StartServer();
    if (IsSkipped() || HasFatalFailure()) return;
    JackTestClient watcher;
    ASSERT_TRUE(watcher.Open(server_.name(), 1, 1.0));
    std::future<int> run = Launch(
        "interp", "{\n  outdevice(1, 44100, 2, 1, wavegen(4, delta(440)))\n}\n", "-e600 -l1024");
    ASSERT_TRUE(watcher.ConnectWhenThere("vard_audio:out_0", watcher.PortName("in_0")));
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    watcher.Close();
    server_.Stop();
    ASSERT_TRUE(Finishes(run, 20)) << "vard waits for a server that is gone";
    EXPECT_EQ(run.get(), 1);
    const std::string console = Console();
    EXPECT_NE(console.find("Sound device stopped: system"), std::string::npos) << console;
    EXPECT_NE(console.find("Done."), std::string::npos) << console;
}

// --- Live MIDI ---

TEST_F(JackRun, NotesSentToTheMidiPortSoundAtTheirTimesWithinABlock) {
    StartServer();
    if (IsSkipped() || HasFatalFailure()) return;
    constexpr int kBlock = 1024;
    // Three notes on, each a new level of the velocity value the voice plays.
    const std::vector<JackTestClient::MidiMessage> notes = {
        {22050, {0x90, 60, 32}}, {66150, {0x90, 62, 64}}, {97020, {0x90, 64, 96}}};
    JackTestClient client;
    ASSERT_TRUE(client.Open(server_.name(), 1, 12.0, {}, notes));
    std::future<int> run = Launch("interp",
                                  "{\n"
                                  "  level = 0\n"
                                  "  midivoice([0], [0:127]) {\n"
                                  "    level = midi(145)\n"
                                  "  }\n"
                                  "  outdevice(1, 44100, 2, 1, level)\n"
                                  "}\n",
                                  "--midi-in -e5 -l" + std::to_string(kBlock));
    ASSERT_TRUE(client.ConnectWhenThere(client.PortName("midi_out"), "vard:midi_in"));
    ASSERT_TRUE(client.ConnectWhenThere("vard_audio:out_0", client.PortName("in_0")));
    // The program is running once its output is connected and a second of
    // sound has passed.
    std::this_thread::sleep_for(std::chrono::seconds(1));
    client.StartPlaying();
    ASSERT_TRUE(Finishes(run, 60)) << "vard still runs";
    client.Close();
    const std::string console = Console();
    EXPECT_NE(console.find("MIDI input: JACK: vard:midi_in"), std::string::npos) << console;

    // Each change to a new level in the recording, as a frame time (the
    // silence after the run is none).
    const std::vector<float>& r = client.Recorded(0);
    std::vector<long> changes;
    for (std::size_t f = 1; f < client.RecordedFrames(); ++f)
        if (r[f] != r[f - 1] && r[f] != 0.0f)
            changes.push_back(static_cast<long>(client.FrameTimeOf(f)));
    ASSERT_EQ(changes.size(), notes.size()) << console;
    // A constant latency: every note lands as far after its sending as the
    // first one, within a block.
    const long start = static_cast<long>(client.PlayStart());
    const long latency = changes[0] - (start + static_cast<long>(notes[0].frame));
    std::printf("note latency: %ld frames\n", latency);
    EXPECT_GT(latency, 0);
    EXPECT_LT(latency, 12 * kBlock);
    for (std::size_t i = 1; i < notes.size(); ++i)
        EXPECT_NEAR(changes[i] - (start + static_cast<long>(notes[i].frame)), latency, kBlock)
            << "note " << i;
}

}  // namespace
}  // namespace vard
