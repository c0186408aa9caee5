// PortAudio under the driver layer. Devices are numbered separately for
// output and input, in the library's order, counting only devices with
// channels in that direction. The callback runs on the library's thread and
// touches nothing but the buffer queue (atomics, no allocation, no locks).
#include "vard/audio/portaudio_driver.h"

#if VARD_HAVE_PORTAUDIO

#include <fcntl.h>
#include <portaudio.h>
#include <unistd.h>
#if __has_include(<pa_jack.h>)
#include <pa_jack.h>
#define VARD_HAVE_PA_JACK 1
#endif

#include <atomic>
#include <chrono>
#include <cstdio>
#include <thread>
#include <type_traits>
#include <vector>

#include "vard/audio/buffer_queue.h"

namespace vard {
namespace {

// Keeps the library's own chatter (ALSA and JACK probing a machine without
// sound) off the console while f runs.
template <typename F>
auto Quietly(F&& f) {
    std::fflush(stderr);
    const int saved = dup(2);
    const int nul = open("/dev/null", O_WRONLY);
    if (saved >= 0 && nul >= 0) dup2(nul, 2);
    auto restore = [&] {
        std::fflush(stderr);
        if (saved >= 0) {
            dup2(saved, 2);
            close(saved);
        }
        if (nul >= 0) close(nul);
    };
    if constexpr (std::is_void_v<decltype(f())>) {
        f();
        restore();
    } else {
        auto result = f();
        restore();
        return result;
    }
}

std::uint16_t ResultOf(PaError error) {
    switch (error) {
        case paNoError:
            return kWaveOk;
        case paInvalidDevice:
            return kWaveBadDeviceId;
        case paDeviceUnavailable:
            return kWaveAllocated;
        case paInsufficientMemory:
            return kWaveNoMemory;
        case paInvalidChannelCount:
        case paInvalidSampleRate:
        case paSampleFormatNotSupported:
            return kWaveBadFormat;
        default:
            return kWaveError;
    }
}

class PortAudioDevice : public QueuedWaveDevice {
  public:
    PortAudioDevice(WaveDirection direction, const WaveFormat& format, std::atomic<bool>& gone)
        : QueuedWaveDevice(direction, format), gone_(gone) {}

    ~PortAudioDevice() override {
        // A stream whose server went away never answers a close: it is left
        // to the end of the process.
        if (stream_ != nullptr && !gone_.load()) Quietly([&] { Pa_CloseStream(stream_); });
    }

    std::uint16_t OpenStream(PaDeviceIndex index, const WaveFormat& format) {
        PaStreamParameters p{};
        p.device = index;
        p.channelCount = format.channels;
        p.sampleFormat = format.bitsPerSample == 8 ? paUInt8 : paInt16;
        const PaDeviceInfo* info = Pa_GetDeviceInfo(index);
        if (info != nullptr)
            p.suggestedLatency = direction_ == WaveDirection::Output ? info->defaultLowOutputLatency
                                                                     : info->defaultLowInputLatency;
        const bool output = direction_ == WaveDirection::Output;
        // No dither: a sound server that works in floating point must pass
        // the program's samples through unchanged.
        PaError e = Quietly([&] {
            return Pa_OpenStream(&stream_, output ? nullptr : &p, output ? &p : nullptr,
                                 format.samplesPerSec, paFramesPerBufferUnspecified, paDitherOff,
                                 &PortAudioDevice::Callback, this);
        });
        if (e != paNoError) {
            stream_ = nullptr;
            return ResultOf(e);
        }
        // Both directions run from the open on. Playback plays silence until
        // a buffer comes, and its clock counts only buffered frames; a
        // recording keeps nothing until Start. A stream started only at
        // Start would begin some cycles later than the playback the program
        // started with it, and the program would read each input buffer
        // before the device had finished it.
        return StartStream();
    }

    std::uint16_t Start() override {
        if (direction_ != WaveDirection::Input) return kWaveOk;
        const std::uint16_t r = StartStream();
        if (r == kWaveOk) recording_.store(true, std::memory_order_release);
        return r;
    }

    std::uint16_t Stop() override {
        if (direction_ != WaveDirection::Input) return kWaveOk;
        recording_.store(false, std::memory_order_release);
        // The library's thread must be idle before the partial buffer is
        // handed back.
        const std::uint16_t r = StopStream();
        queue_.FinishPartial();
        return r;
    }

    std::uint16_t Reset() override {
        recording_.store(false, std::memory_order_release);
        StopStream();
        queue_.ReturnAll();
        queue_.ResetPosition();
        if (direction_ == WaveDirection::Output && !gone_.load()) return StartStream();
        return kWaveOk;
    }

    bool Lost() override {
        // A stream the program started that is no longer active was stopped
        // by the sound system (a JACK server that shut down, say).
        if (running_ && stream_ != nullptr && Pa_IsStreamActive(stream_) == 0) gone_.store(true);
        return gone_.load();
    }

    // The program polls while it waits for playback; a short sleep keeps that
    // from taking a whole core. A recording with nothing new ends the wait at
    // once, so sleeping there would only slow every block.
    void Poll() override {
        if (direction_ == WaveDirection::Output)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }

  private:
    std::uint16_t StartStream() {
        if (running_) return kWaveOk;
        if (gone_.load()) return kWaveError;
        const PaError e = Quietly([&] { return Pa_StartStream(stream_); });
        running_ = e == paNoError;
        return ResultOf(e);
    }

    std::uint16_t StopStream() {
        if (!running_) return kWaveOk;
        running_ = false;
        if (gone_.load()) return kWaveOk;  // nothing left to stop, and no answer would come
        return ResultOf(Quietly([&] { return Pa_AbortStream(stream_); }));
    }

    static int Callback(const void* input, void* output, unsigned long frames,
                        const PaStreamCallbackTimeInfo*, PaStreamCallbackFlags, void* user) {
        auto* self = static_cast<PortAudioDevice*>(user);
        if (self->direction_ == WaveDirection::Output) {
            self->queue_.Play(static_cast<std::uint8_t*>(output),
                              static_cast<std::uint32_t>(frames));
        } else if (self->recording_.load(std::memory_order_acquire)) {
            self->queue_.Record(static_cast<const std::uint8_t*>(input),
                                static_cast<std::uint32_t>(frames));
        }
        return paContinue;
    }

    PaStream* stream_ = nullptr;
    bool running_ = false;
    std::atomic<bool> recording_{false};
    std::atomic<bool>& gone_;  // the driver's: some stream lost its server
};

class PortAudioDriver : public AudioDriver {
  public:
    bool Init() {
#ifdef VARD_HAVE_PA_JACK
        // Under JACK the ports appear as vard_audio:out_0, vard_audio:in_0...
        PaJack_SetClientName("vard_audio");
#endif
        if (Quietly([] { return Pa_Initialize(); }) != paNoError) return false;
        initialised_ = true;
        const PaDeviceIndex count = Pa_GetDeviceCount();
        for (PaDeviceIndex i = 0; i < count; ++i) {
            const PaDeviceInfo* info = Pa_GetDeviceInfo(i);
            if (info == nullptr) continue;
            if (info->maxOutputChannels > 0) outputs_.push_back(i);
            if (info->maxInputChannels > 0) inputs_.push_back(i);
        }
        return true;
    }

    ~PortAudioDriver() override {
        // After a server went away the library would wait for it for ever.
        if (initialised_ && !gone_.load()) Quietly([] { Pa_Terminate(); });
    }

    int DeviceCount(WaveDirection direction) override {
        return static_cast<int>(List(direction).size());
    }

    void GetCaps(WaveDirection direction, int id, DeviceCaps& caps) override {
        caps = DeviceCaps{};
        const std::vector<PaDeviceIndex>& list = List(direction);
        if (id < 0 || id >= static_cast<int>(list.size())) return;
        const PaDeviceInfo* info = Pa_GetDeviceInfo(list[static_cast<std::size_t>(id)]);
        if (info == nullptr) return;
        SetProductName(caps, info->name != nullptr ? info->name : "");
        const int channels =
            direction == WaveDirection::Output ? info->maxOutputChannels : info->maxInputChannels;
        caps.channels = static_cast<std::uint16_t>(channels > 2 ? 2 : channels);
    }

    bool Describe(WaveDirection direction, int id, DeviceListing& listing) override {
        const std::vector<PaDeviceIndex>& list = List(direction);
        if (id < 0 || id >= static_cast<int>(list.size())) return false;
        const PaDeviceInfo* info = Pa_GetDeviceInfo(list[static_cast<std::size_t>(id)]);
        if (info == nullptr) return false;
        listing = DeviceListing{};
        listing.name = info->name != nullptr ? info->name : "";
        const PaHostApiInfo* api = Pa_GetHostApiInfo(info->hostApi);
        if (api != nullptr && api->name != nullptr) listing.system = api->name;
        listing.channels =
            direction == WaveDirection::Output ? info->maxOutputChannels : info->maxInputChannels;
        listing.defaultRate = info->defaultSampleRate;
        return true;
    }

    std::uint16_t Open(WaveDirection direction, int id, const WaveFormat& format,
                       std::unique_ptr<WaveDevice>& device) override {
        const std::vector<PaDeviceIndex>& list = List(direction);
        if (id < 0 || id >= static_cast<int>(list.size())) return kWaveBadDeviceId;
        if (format.formatTag != 1 || (format.bitsPerSample != 8 && format.bitsPerSample != 16) ||
            format.channels == 0 || format.samplesPerSec == 0)
            return kWaveBadFormat;
        auto opened = std::make_unique<PortAudioDevice>(direction, format, gone_);
        const std::uint16_t r = opened->OpenStream(list[static_cast<std::size_t>(id)], format);
        if (r != kWaveOk) return r;
        device = std::move(opened);
        return kWaveOk;
    }

  private:
    const std::vector<PaDeviceIndex>& List(WaveDirection direction) const {
        return direction == WaveDirection::Output ? outputs_ : inputs_;
    }

    bool initialised_ = false;
    std::atomic<bool> gone_{false};
    std::vector<PaDeviceIndex> outputs_;
    std::vector<PaDeviceIndex> inputs_;
};

}  // namespace

std::unique_ptr<AudioDriver> MakePortAudioDriver() {
    auto driver = std::make_unique<PortAudioDriver>();
    if (!driver->Init()) return nullptr;
    return driver;
}

}  // namespace vard

#else

namespace vard {

std::unique_ptr<AudioDriver> MakePortAudioDriver() {
    return nullptr;
}

}  // namespace vard

#endif
