// A private JACK server for tests: the dummy backend (a clocked server that
// needs no sound hardware), under a name of its own so that tests can run
// side by side, started without real-time priority so that it runs as any
// user. Beside it a small JACK client that records, plays and sends MIDI
// through ports the test connects to the program's.
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <jack/jack.h>
#include <jack/midiport.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace vard::test {

// The first jackd on PATH; empty when there is none.
inline std::string FindJackd() {
    const char* path = std::getenv("PATH");
    std::string dirs = path != nullptr ? path : "/usr/bin:/bin";
    std::size_t start = 0;
    while (start <= dirs.size()) {
        std::size_t end = dirs.find(':', start);
        if (end == std::string::npos) end = dirs.size();
        const std::string candidate = dirs.substr(start, end - start) + "/jackd";
        if (access(candidate.c_str(), X_OK) == 0) return candidate;
        start = end + 1;
    }
    return {};
}

// libjack reports every failed connection on standard error; a test that
// waits for its server to come up fails many on purpose.
inline void SilenceJackLibrary() {
    jack_set_error_function([](const char*) {});
    jack_set_info_function([](const char*) {});
}

class JackServer {
  public:
    static constexpr int kRate = 44100;
    static constexpr int kPeriod = 256;

    JackServer() = default;
    ~JackServer() { Stop(); }
    JackServer(const JackServer&) = delete;
    JackServer& operator=(const JackServer&) = delete;

    // Starts the server and waits until it takes clients; the reason in why
    // when it does not come up.
    bool Start(const std::filesystem::path& logFile, std::string& why) {
        const std::string jackd = FindJackd();
        if (jackd.empty()) {
            why = "jackd is not installed (scripts/install-deps installs jackd2)";
            return false;
        }
        static std::atomic<int> serial{0};
        name_ = "vardtest" + std::to_string(getpid()) + "_" + std::to_string(serial++);
        const std::string rate = std::to_string(kRate), period = std::to_string(kPeriod);
        // -S: the server waits for every client each cycle, so a machine
        // busy with other work makes the dummy clock late rather than
        // dropping a client's cycle.
        std::vector<std::string> args = {jackd,   "-n", name_, "-r", "-S",  "-d",
                                         "dummy", "-r", rate,  "-p", period};
        std::vector<char*> argv;
        for (std::string& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 1, logFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                         0644);
        posix_spawn_file_actions_adddup2(&actions, 1, 2);
        const int failed =
            posix_spawn(&pid_, jackd.c_str(), &actions, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        if (failed != 0) {
            pid_ = -1;
            why = "jackd did not start";
            return false;
        }
        SilenceJackLibrary();
        // Up once a client can join it.
        for (int tries = 0; tries < 200; ++tries) {
            jack_status_t status{};
            jack_client_t* probe = jack_client_open(
                "probe", static_cast<jack_options_t>(JackNoStartServer | JackServerName), &status,
                name_.c_str());
            if (probe != nullptr) {
                jack_client_close(probe);
                return true;
            }
            if (waitpid(pid_, nullptr, WNOHANG) == pid_) {
                pid_ = -1;
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        why = "jackd did not come up (see " + logFile.string() + ")";
        Stop();
        return false;
    }

    void Stop() {
        if (pid_ <= 0) return;
        kill(pid_, SIGTERM);
        for (int tries = 0; tries < 100; ++tries) {
            if (waitpid(pid_, nullptr, WNOHANG) == pid_) {
                pid_ = -1;
                return;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(30));
        }
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
        pid_ = -1;
    }

    const std::string& name() const { return name_; }

  private:
    pid_t pid_ = -1;
    std::string name_;
};

// A JACK client with audio inputs that record, audio outputs that play a
// prepared signal, and one MIDI output that sends prepared messages at
// frame times. Its buffers are fixed before activation; the process
// callback only copies.
class JackTestClient {
  public:
    struct MidiMessage {
        jack_nframes_t frame;  // frames after StartPlaying
        std::uint8_t bytes[3];
    };

    JackTestClient() = default;
    ~JackTestClient() { Close(); }
    JackTestClient(const JackTestClient&) = delete;
    JackTestClient& operator=(const JackTestClient&) = delete;

    // record: seconds of every input; play: one signal per output and midi
    // the messages to send, both from when StartPlaying is called.
    bool Open(const std::string& server, int inputs, double recordSeconds,
              std::vector<std::vector<float>> play = {}, std::vector<MidiMessage> midi = {}) {
        // Servers that start side by side share JACK's registry: a join can
        // fail while another server is still coming up, so it is retried.
        for (int tries = 0; tries < 40 && client_ == nullptr; ++tries) {
            jack_status_t status{};
            client_ = jack_client_open(
                "tester", static_cast<jack_options_t>(JackNoStartServer | JackServerName), &status,
                server.c_str());
            if (client_ == nullptr) std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        if (client_ == nullptr) return false;
        const std::size_t frames = static_cast<std::size_t>(recordSeconds * JackServer::kRate);
        for (int i = 0; i < inputs; ++i) {
            const std::string name = "in_" + std::to_string(i);
            ins_.push_back(jack_port_register(client_, name.c_str(), JACK_DEFAULT_AUDIO_TYPE,
                                              JackPortIsInput, 0));
            recorded_.emplace_back(frames, 0.0f);
        }
        frameTimes_.assign(inputs > 0 ? frames : 0, 0);
        play_ = std::move(play);
        for (std::size_t i = 0; i < play_.size(); ++i) {
            const std::string name = "out_" + std::to_string(i);
            outs_.push_back(jack_port_register(client_, name.c_str(), JACK_DEFAULT_AUDIO_TYPE,
                                               JackPortIsOutput, 0));
        }
        midi_ = std::move(midi);
        if (!midi_.empty())
            midiOut_ = jack_port_register(client_, "midi_out", JACK_DEFAULT_MIDI_TYPE,
                                          JackPortIsOutput, 0);
        jack_set_process_callback(client_, &JackTestClient::Process, this);
        return jack_activate(client_) == 0;
    }

    void Close() {
        if (client_ == nullptr) return;
        jack_deactivate(client_);
        jack_client_close(client_);
        client_ = nullptr;
    }

    // Connects source to destination once both exist (the program's ports
    // appear only when it opens its device); false after timeoutSeconds.
    bool ConnectWhenThere(const std::string& source, const std::string& destination,
                          double timeoutSeconds = 10.0) {
        const auto end = std::chrono::steady_clock::now() +
                         std::chrono::milliseconds(static_cast<int>(timeoutSeconds * 1000));
        while (std::chrono::steady_clock::now() < end) {
            if (jack_port_by_name(client_, source.c_str()) != nullptr &&
                jack_port_by_name(client_, destination.c_str()) != nullptr)
                return jack_connect(client_, source.c_str(), destination.c_str()) == 0;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return false;
    }

    std::string PortName(const char* shortName) const {
        return std::string(jack_get_client_name(client_)) + ":" + shortName;
    }

    void StartPlaying() { playing_.store(true); }
    // The frame time playing began at; valid once PlayedFrames is above 0.
    jack_nframes_t PlayStart() const { return playStart_.load(); }
    std::size_t PlayedFrames() const { return playedFrames_.load(); }
    jack_nframes_t FrameTime() const { return jack_frame_time(client_); }

    // Frames recorded so far, and the frame time each was recorded at (a
    // cycle the server dropped leaves a gap in the times).
    std::size_t RecordedFrames() const { return recordedFrames_.load(); }
    jack_nframes_t FrameTimeOf(std::size_t frame) const { return frameTimes_[frame]; }
    const std::vector<float>& Recorded(int input) const {
        return recorded_[static_cast<std::size_t>(input)];
    }

  private:
    static int Process(jack_nframes_t frames, void* self) {
        static_cast<JackTestClient*>(self)->Run(frames);
        return 0;
    }

    void Run(jack_nframes_t frames) {
        const jack_nframes_t cycleStart = jack_last_frame_time(client_);
        const std::size_t at = recordedFrames_.load(std::memory_order_relaxed);
        std::size_t stored = 0;
        for (jack_nframes_t f = 0; f < frames && at + f < frameTimes_.size(); ++f)
            frameTimes_[at + f] = cycleStart + f;
        for (std::size_t i = 0; i < ins_.size(); ++i) {
            const auto* in = static_cast<const float*>(jack_port_get_buffer(ins_[i], frames));
            std::vector<float>& into = recorded_[i];
            stored = at < into.size() ? std::min<std::size_t>(frames, into.size() - at) : 0;
            if (stored > 0) std::memcpy(into.data() + at, in, stored * sizeof(float));
        }
        recordedFrames_.store(at + stored, std::memory_order_release);

        const bool playing = playing_.load(std::memory_order_acquire);
        const std::size_t played = playedFrames_.load(std::memory_order_relaxed);
        if (playing && played == 0) playStart_.store(cycleStart);
        for (std::size_t i = 0; i < outs_.size(); ++i) {
            auto* out = static_cast<float*>(jack_port_get_buffer(outs_[i], frames));
            const std::vector<float>& signal = play_[i];
            for (jack_nframes_t f = 0; f < frames; ++f) {
                const std::size_t k = played + f;
                out[f] = playing && k < signal.size() ? signal[k] : 0.0f;
            }
        }
        if (playing) playedFrames_.store(played + frames, std::memory_order_release);

        if (midiOut_ != nullptr) {
            void* buffer = jack_port_get_buffer(midiOut_, frames);
            jack_midi_clear_buffer(buffer);
            while (playing && nextMidi_ < midi_.size()) {
                const MidiMessage& m = midi_[nextMidi_];
                const std::int32_t offset =
                    static_cast<std::int32_t>(playStart_.load() + m.frame - cycleStart);
                if (offset >= static_cast<std::int32_t>(frames)) break;
                const jack_nframes_t when = offset < 0 ? 0 : static_cast<jack_nframes_t>(offset);
                jack_midi_event_write(buffer, when, m.bytes, (m.bytes[0] & 0xF0) == 0xC0 ? 2 : 3);
                ++nextMidi_;
            }
        }
    }

    jack_client_t* client_ = nullptr;
    std::vector<jack_port_t*> ins_;
    std::vector<jack_port_t*> outs_;
    jack_port_t* midiOut_ = nullptr;
    std::vector<std::vector<float>> recorded_;
    std::vector<std::vector<float>> play_;
    std::vector<MidiMessage> midi_;
    std::size_t nextMidi_ = 0;
    std::atomic<std::size_t> playedFrames_{0};
    std::atomic<jack_nframes_t> playStart_{0};
    std::atomic<bool> playing_{false};
    std::atomic<std::size_t> recordedFrames_{0};
    std::vector<jack_nframes_t> frameTimes_;
};

}  // namespace vard::test
