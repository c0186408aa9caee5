// RtMidi under the live input. Its callback runs on the library's thread and
// does nothing but stamp the message with the time and push it into the
// ring. Library chatter on standard error (a JACK server that is not running,
// a machine without an ALSA sequencer) is kept off the console.
#include "vard/midi/midi_ports.h"

#if VARD_HAVE_RTMIDI

#include <fcntl.h>
#include <jack/jack.h>
#include <rtmidi/RtMidi.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>

namespace vard {
namespace {

constexpr const char* kClientName = "vard";
constexpr const char* kPortName = "midi_in";

class QuietStandardError {
  public:
    QuietStandardError() {
        std::fflush(stderr);
        saved_ = dup(2);
        const int nul = open("/dev/null", O_WRONLY);
        if (saved_ >= 0 && nul >= 0) dup2(nul, 2);
        if (nul >= 0) close(nul);
    }
    ~QuietStandardError() {
        std::fflush(stderr);
        if (saved_ >= 0) {
            dup2(saved_, 2);
            close(saved_);
        }
    }
    QuietStandardError(const QuietStandardError&) = delete;
    QuietStandardError& operator=(const QuietStandardError&) = delete;

  private:
    int saved_ = -1;
};

double SteadySeconds() {
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

// RtMidi's JACK side opens no server and reports none that is missing; ask
// the server itself before using it.
bool JackServerRunning() {
    jack_status_t status{};
    jack_client_t* probe = jack_client_open("vard_probe", JackNoStartServer, &status);
    if (probe == nullptr) return false;
    jack_client_close(probe);
    return true;
}

struct Api {
    RtMidi::Api api;
    const char* label;
};

std::vector<Api> Apis() {
    std::vector<RtMidi::Api> compiled;
    RtMidi::getCompiledApi(compiled);
    std::vector<Api> apis;
    // JACK first: when a server runs, it is where a live setup connects.
    if (std::find(compiled.begin(), compiled.end(), RtMidi::UNIX_JACK) != compiled.end())
        apis.push_back({RtMidi::UNIX_JACK, "JACK: "});
    if (std::find(compiled.begin(), compiled.end(), RtMidi::LINUX_ALSA) != compiled.end())
        apis.push_back({RtMidi::LINUX_ALSA, "ALSA: "});
    return apis;
}

// A client of one API; nullptr when the system behind it is not there.
std::unique_ptr<RtMidiIn> MakeClient(RtMidi::Api api) {
    QuietStandardError quiet;
    if (api == RtMidi::UNIX_JACK && !JackServerRunning()) return nullptr;
    try {
        return std::make_unique<RtMidiIn>(api, kClientName);
    } catch (const RtMidiError&) {
        return nullptr;
    }
}

std::vector<std::string> PortsOf(RtMidiIn& client) {
    std::vector<std::string> names;
    QuietStandardError quiet;
    try {
        const unsigned count = client.getPortCount();
        for (unsigned i = 0; i < count; ++i) names.push_back(client.getPortName(i));
    } catch (const RtMidiError&) {
    }
    return names;
}

std::string Lower(std::string text) {
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

class RtMidiLiveInput : public LiveMidiInput {
  public:
    explicit RtMidiLiveInput(std::unique_ptr<RtMidiIn> client) : client_(std::move(client)) {}

    ~RtMidiLiveInput() override {
        QuietStandardError quiet;
        try {
            client_->cancelCallback();
            client_->closePort();
        } catch (const RtMidiError&) {
        }
    }

    // The callback is set before the port opens, so that no message arrives
    // unseen. Failures throw.
    void Open(unsigned number) {
        Listen();
        client_->openPort(number, kPortName);
    }
    void OpenVirtual() {
        Listen();
        client_->openVirtualPort(kPortName);
    }

    double Now() override { return SteadySeconds(); }
    bool Peek(LiveMidiMessage& message) override { return queue_.Peek(message); }
    void Pop() override { queue_.Pop(); }

  private:
    static void Received(double, std::vector<unsigned char>* bytes, void* user) {
        if (bytes == nullptr || bytes->empty() || bytes->size() > 3) return;
        LiveMidiMessage message;
        message.seconds = SteadySeconds();
        message.size = static_cast<std::uint8_t>(bytes->size());
        for (std::size_t i = 0; i < bytes->size(); ++i) message.bytes[i] = (*bytes)[i];
        static_cast<RtMidiLiveInput*>(user)->queue_.Push(message);
    }

    void Listen() {
        client_->ignoreTypes(true, true, true);
        client_->setCallback(&RtMidiLiveInput::Received, this);
    }

    std::unique_ptr<RtMidiIn> client_;
    LiveMidiQueue queue_;
};

bool IsNumber(const std::string& text) {
    return !text.empty() &&
           std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

}  // namespace

std::vector<std::string> ListMidiInputPorts() {
    std::vector<std::string> list;
    for (const Api& api : Apis()) {
        std::unique_ptr<RtMidiIn> client = MakeClient(api.api);
        if (!client) continue;
        for (const std::string& name : PortsOf(*client)) list.push_back(api.label + name);
    }
    return list;
}

MidiOpenResult OpenMidiInput(const std::string& port, std::unique_ptr<LiveMidiInput>& input,
                             std::string& opened) {
    const bool own = port.empty() || port == "0";
    const long number = IsNumber(port) && port.size() < 9 ? std::atol(port.c_str()) : -1;
    long index = 0;  // position in the combined list
    for (const Api& api : Apis()) {
        std::unique_ptr<RtMidiIn> client = MakeClient(api.api);
        if (!client) continue;
        const std::vector<std::string> names = PortsOf(*client);
        long chosen = -1;
        if (!own) {
            for (std::size_t i = 0; i < names.size() && chosen < 0; ++i) {
                const bool match = number > 0
                                       ? index + static_cast<long>(i) + 1 == number
                                       : Lower(names[i]).find(Lower(port)) != std::string::npos;
                if (match) chosen = static_cast<long>(i);
            }
            index += static_cast<long>(names.size());
            if (chosen < 0) continue;
        }
        auto live = std::make_unique<RtMidiLiveInput>(std::move(client));
        QuietStandardError quiet;
        try {
            if (own) {
                live->OpenVirtual();
            } else {
                live->Open(static_cast<unsigned>(chosen));
            }
        } catch (const RtMidiError&) {
            if (own) continue;  // no such system here: try the next one
            return MidiOpenResult::kCannotOpen;
        }
        opened = std::string(api.label) + (own ? std::string(kClientName) + ":" + kPortName
                                               : names[static_cast<std::size_t>(chosen)]);
        input = std::move(live);
        return MidiOpenResult::kOk;
    }
    return own ? MidiOpenResult::kCannotOpen : MidiOpenResult::kNoSuchPort;
}

}  // namespace vard

#else

namespace vard {

std::vector<std::string> ListMidiInputPorts() {
    return {};
}

MidiOpenResult OpenMidiInput(const std::string&, std::unique_ptr<LiveMidiInput>&, std::string&) {
    return MidiOpenResult::kNotBuilt;
}

}  // namespace vard

#endif
