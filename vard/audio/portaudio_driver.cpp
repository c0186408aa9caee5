// PortAudio under the driver layer. Devices are numbered separately for
// output and input, in the library's order, counting only devices with
// channels in that direction. The callback runs on the library's thread and
// touches nothing but the buffer queue (atomics, no allocation, no locks).
#include "vard/audio/portaudio_driver.h"

#if VARD_HAVE_PORTAUDIO

#include <fcntl.h>
#include <portaudio.h>
#include <unistd.h>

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
    PortAudioDevice(WaveDirection direction, const WaveFormat& format)
        : QueuedWaveDevice(direction, format) {}

    ~PortAudioDevice() override {
        if (stream_ != nullptr) Quietly([&] { Pa_CloseStream(stream_); });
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
        PaError e = Quietly([&] {
            return Pa_OpenStream(&stream_, output ? nullptr : &p, output ? &p : nullptr,
                                 format.samplesPerSec, paFramesPerBufferUnspecified, paNoFlag,
                                 &PortAudioDevice::Callback, this);
        });
        if (e != paNoError) {
            stream_ = nullptr;
            return ResultOf(e);
        }
        // Playback runs from the open on and plays silence until a buffer
        // comes; its clock counts only buffered frames.
        if (output) return StartStream();
        return kWaveOk;
    }

    std::uint16_t Start() override {
        if (direction_ != WaveDirection::Input) return kWaveOk;
        return StartStream();
    }

    std::uint16_t Stop() override {
        if (direction_ != WaveDirection::Input) return kWaveOk;
        const std::uint16_t r = StopStream();
        queue_.FinishPartial();
        return r;
    }

    std::uint16_t Reset() override {
        StopStream();
        queue_.ReturnAll();
        queue_.ResetPosition();
        if (direction_ == WaveDirection::Output) return StartStream();
        return kWaveOk;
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
        const PaError e = Quietly([&] { return Pa_StartStream(stream_); });
        running_ = e == paNoError;
        return ResultOf(e);
    }

    std::uint16_t StopStream() {
        if (!running_) return kWaveOk;
        running_ = false;
        return ResultOf(Quietly([&] { return Pa_AbortStream(stream_); }));
    }

    static int Callback(const void* input, void* output, unsigned long frames,
                        const PaStreamCallbackTimeInfo*, PaStreamCallbackFlags, void* user) {
        auto* self = static_cast<PortAudioDevice*>(user);
        if (self->direction_ == WaveDirection::Output) {
            self->queue_.Play(static_cast<std::uint8_t*>(output),
                              static_cast<std::uint32_t>(frames));
        } else {
            self->queue_.Record(static_cast<const std::uint8_t*>(input),
                                static_cast<std::uint32_t>(frames));
        }
        return paContinue;
    }

    PaStream* stream_ = nullptr;
    bool running_ = false;
};

class PortAudioDriver : public AudioDriver {
  public:
    bool Init() {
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
        if (initialised_) Quietly([] { Pa_Terminate(); });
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

    std::uint16_t Open(WaveDirection direction, int id, const WaveFormat& format,
                       std::unique_ptr<WaveDevice>& device) override {
        const std::vector<PaDeviceIndex>& list = List(direction);
        if (id < 0 || id >= static_cast<int>(list.size())) return kWaveBadDeviceId;
        if (format.formatTag != 1 || (format.bitsPerSample != 8 && format.bitsPerSample != 16) ||
            format.channels == 0 || format.samplesPerSec == 0)
            return kWaveBadFormat;
        auto opened = std::make_unique<PortAudioDevice>(direction, format);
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
