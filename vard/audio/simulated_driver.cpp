// The simulated device pair. Each device turns virtual time into frames at
// its own rate and feeds them through the same buffer queue the PortAudio
// callback uses, so the port above sees the same done flags and sample
// clock. The input file is converted to the device's format frame by frame.
#include "vard/audio/simulated_driver.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

#include "vard/audio/buffer_queue.h"
#include "vard/audio/sound_file.h"
#include "vard/engine/sound_writer.h"

namespace vard {

namespace {

constexpr std::uint32_t kChunkFrames = 4096;
constexpr double kNanosPerSecond = 1e9;

// Sample data of the input file and its layout.
struct InputSound {
    std::vector<std::uint8_t> bytes;
    SoundFileInfo info;
    std::uint32_t frameBytes = 0;

    bool Load(const std::string& name) {
        if (name.empty() || !ResolveSoundFile(name, info)) return false;
        if (info.bytesPerSample != 1 && info.bytesPerSample != 2) return false;
        if (info.channels == 0) return false;
        frameBytes = std::uint32_t{info.bytesPerSample} * info.channels;
        std::FILE* f = std::fopen(name.c_str(), "rb");
        if (f == nullptr) return false;
        bytes.resize(info.dataLength);
        bool ok = std::fseek(f, static_cast<long>(info.dataOffset), SEEK_SET) == 0 &&
                  std::fread(bytes.data(), 1, bytes.size(), f) == bytes.size();
        std::fclose(f);
        if (!ok) bytes.clear();
        return ok;
    }

    std::uint64_t Frames() const { return frameBytes == 0 ? 0 : bytes.size() / frameBytes; }

    // Channel c of frame f as a signed 16-bit value; channels the file lacks
    // repeat its last one.
    std::int32_t Sample(std::uint64_t f, std::uint32_t c) const {
        if (f >= Frames()) return 0;
        c = std::min<std::uint32_t>(c, info.channels - 1u);
        const std::uint8_t* p = bytes.data() + f * frameBytes + c * info.bytesPerSample;
        if (info.bytesPerSample == 1) {
            std::int32_t b = info.isUnsigned ? p[0] - 128 : static_cast<std::int8_t>(p[0]);
            return b * 256;
        }
        std::uint16_t w = static_cast<std::uint16_t>(p[0] | p[1] << 8);
        if (info.isUnsigned) w ^= 0x8000;
        return static_cast<std::int16_t>(w);
    }
};

}  // namespace

class SimulatedDevice : public QueuedWaveDevice {
  public:
    SimulatedDevice(SimulatedDriver& driver, WaveDirection direction, int id,
                    const WaveFormat& format)
        : QueuedWaveDevice(direction, format),
          driver_(driver),
          id_(id),
          format_(format),
          epoch_(driver.now_),
          scratch_(std::size_t{kChunkFrames} * format.blockAlign) {
        if (direction == WaveDirection::Output && id == 0 && !driver.options_.outputFile.empty()) {
            out_ = SoundWriter::Create(driver.options_.outputFile);
            if (out_) {
                SoundFormat wav;
                wav.sampleRate = format.samplesPerSec;
                wav.channels = format.channels;
                wav.bytesPerSample = static_cast<std::uint16_t>(format.bitsPerSample / 8);
                wav.wav = true;
                out_->Begin(wav);
            }
        }
        if (direction == WaveDirection::Input) haveInput_ = input_.Load(driver.options_.inputFile);
    }

    ~SimulatedDevice() override {
        if (out_ && !out_->Close() && driver_.failedOutput_.empty())
            driver_.failedOutput_ = out_->name();
        driver_.Detach(this);
    }

    std::uint16_t Start() override {
        if (direction_ == WaveDirection::Input) recording_ = true;
        return kWaveOk;
    }

    std::uint16_t Stop() override {
        if (direction_ == WaveDirection::Input) {
            recording_ = false;
            queue_.FinishPartial();
        }
        return kWaveOk;
    }

    std::uint16_t Reset() override {
        if (direction_ == WaveDirection::Output) {
            // A render keeps every block the program handed over: what is
            // still queued is played before the buffers come back.
            while (!queue_.Empty() && !queue_.Paused()) PlayFrames(queue_.FramesToNextDone());
        } else {
            recording_ = false;
        }
        queue_.ReturnAll();
        queue_.ResetPosition();
        return kWaveOk;
    }

    void Poll() override { driver_.Poll(*this); }

    // Brings the device up to the driver's clock.
    void Catch() {
        const long double elapsed = static_cast<long double>(driver_.now_ - epoch_);
        const long double due = elapsed * format_.samplesPerSec *
                                    driver_.scale_[static_cast<int>(direction_)] / kNanosPerSecond +
                                manual_;
        const std::uint64_t dueFrames = due > 0 ? static_cast<std::uint64_t>(due) : 0;
        if (dueFrames <= clock_) return;
        const std::uint64_t frames = dueFrames - clock_;
        clock_ = dueFrames;
        if (direction_ == WaveDirection::Output) {
            PlayFrames(frames);
        } else {
            RecordFrames(frames);
        }
    }

    void AddFrames(std::uint32_t frames) {
        manual_ += frames;
        Catch();
    }

    WaveDirection direction() const { return direction_; }
    int id() const { return id_; }
    const WaveFormat& format() const { return format_; }
    BufferQueue& queue() { return queue_; }
    bool recording() const { return recording_; }

  private:
    // Frames of playing time: buffered sound goes to the file; once the
    // queue runs dry the rest of the time passes in silence.
    void PlayFrames(std::uint64_t frames) {
        while (frames > 0 && !queue_.Empty() && !queue_.Paused()) {
            const std::uint32_t n =
                static_cast<std::uint32_t>(std::min<std::uint64_t>(frames, kChunkFrames));
            const std::uint32_t played = queue_.Play(scratch_.data(), n);
            // A failed write stays with the writer, where the run loop finds it.
            if (out_ && played > 0) {
                out_->Append(scratch_.data(), std::size_t{played} * format_.blockAlign);
            }
            frames -= n;
        }
    }

    // Frames of recording time, taken from the input file at the position
    // the recording clock has reached, whether or not a buffer takes them.
    void RecordFrames(std::uint64_t frames) {
        if (!recording_) return;
        while (frames > 0) {
            if (queue_.Empty()) {
                // Nothing to record into: the time passes and its sound is lost.
                queue_.Record(nullptr, static_cast<std::uint32_t>(
                                           std::min<std::uint64_t>(frames, 0xFFFFFFFFu)));
                sourceFrame_ += frames;
                return;
            }
            const std::uint32_t n =
                static_cast<std::uint32_t>(std::min<std::uint64_t>(frames, kChunkFrames));
            FillFromInput(n);
            queue_.Record(scratch_.data(), n);
            sourceFrame_ += n;
            frames -= n;
        }
    }

    void FillFromInput(std::uint32_t frames) {
        const std::uint32_t channels = format_.channels;
        std::uint8_t* p = scratch_.data();
        for (std::uint32_t f = 0; f < frames; ++f) {
            for (std::uint32_t c = 0; c < channels; ++c) {
                const std::int32_t s = haveInput_ ? input_.Sample(sourceFrame_ + f, c) : 0;
                if (format_.bitsPerSample == 8) {
                    *p++ = static_cast<std::uint8_t>((s >> 8) + 128);
                } else {
                    const std::uint16_t w = static_cast<std::uint16_t>(s);
                    *p++ = static_cast<std::uint8_t>(w & 0xFF);
                    *p++ = static_cast<std::uint8_t>(w >> 8);
                }
            }
        }
    }

    SimulatedDriver& driver_;
    int id_;
    WaveFormat format_;
    std::int64_t epoch_;
    std::uint64_t clock_ = 0;   // frames of virtual time handled
    std::uint64_t manual_ = 0;  // frames added by AdvanceFrames
    std::vector<std::uint8_t> scratch_;
    bool recording_ = false;
    std::unique_ptr<SoundWriter> out_;
    InputSound input_;
    bool haveInput_ = false;
    std::uint64_t sourceFrame_ = 0;
};

SimulatedDriver::SimulatedDriver(Options options) : options_(std::move(options)) {
    open_[static_cast<int>(WaveDirection::Input)].assign(
        static_cast<std::size_t>(std::clamp(options_.inputDevices, 0, 64)), nullptr);
    open_[static_cast<int>(WaveDirection::Output)].assign(
        static_cast<std::size_t>(std::clamp(options_.outputDevices, 0, 64)), nullptr);
}

SimulatedDriver::~SimulatedDriver() = default;

int SimulatedDriver::DeviceCount(WaveDirection direction) {
    return static_cast<int>(open_[static_cast<int>(direction)].size());
}

void SimulatedDriver::GetCaps(WaveDirection direction, int id, DeviceCaps& caps) {
    caps = DeviceCaps{};
    if (id < 0 || id >= DeviceCount(direction)) return;
    std::string name = direction == WaveDirection::Output ? "Simulated output" : "Simulated input";
    if (id > 0) name += " " + std::to_string(id + 1);
    SetProductName(caps, name);
    caps.channels = 2;
    caps.formats = 0xFFF;
}

SimulatedDevice* SimulatedDriver::Device(WaveDirection direction, int id) const {
    const std::vector<SimulatedDevice*>& list = open_[static_cast<int>(direction)];
    if (id < 0 || id >= static_cast<int>(list.size())) return nullptr;
    return list[static_cast<std::size_t>(id)];
}

bool SimulatedDriver::AnyOpen(WaveDirection direction) const {
    for (SimulatedDevice* d : open_[static_cast<int>(direction)])
        if (d != nullptr) return true;
    return false;
}

std::uint16_t SimulatedDriver::Open(WaveDirection direction, int id, const WaveFormat& format,
                                    std::unique_ptr<WaveDevice>& device) {
    if (id < 0 || id >= DeviceCount(direction)) return kWaveBadDeviceId;
    if (Device(direction, id) != nullptr) return kWaveAllocated;
    if (format.formatTag != 1 || (format.channels != 1 && format.channels != 2) ||
        (format.bitsPerSample != 8 && format.bitsPerSample != 16) || format.samplesPerSec == 0 ||
        format.blockAlign != format.channels * format.bitsPerSample / 8)
        return kWaveBadFormat;
    auto opened = std::make_unique<SimulatedDevice>(*this, direction, id, format);
    open_[static_cast<int>(direction)][static_cast<std::size_t>(id)] = opened.get();
    device = std::move(opened);
    return kWaveOk;
}

void SimulatedDriver::Detach(SimulatedDevice* device) {
    for (std::vector<SimulatedDevice*>& list : open_)
        for (SimulatedDevice*& d : list)
            if (d == device) d = nullptr;
}

void SimulatedDriver::Advance(std::int64_t nanoseconds) {
    if (nanoseconds <= 0) return;
    now_ += nanoseconds;
    for (const std::vector<SimulatedDevice*>& list : open_)
        for (SimulatedDevice* d : list)
            if (d != nullptr) d->Catch();
}

void SimulatedDriver::AdvanceFrames(WaveDirection direction, std::uint32_t frames, int id) {
    if (SimulatedDevice* device = Device(direction, id)) device->AddFrames(frames);
}

void SimulatedDriver::SetClockScale(WaveDirection direction, double factor) {
    if (factor > 0 && std::isfinite(factor)) scale_[static_cast<int>(direction)] = factor;
}

namespace {

// Virtual time, rounded up, in which a device of the given rate passes frames.
std::int64_t TimeFor(std::uint32_t frames, std::uint32_t rate, double scale) {
    const double seconds = static_cast<double>(frames) / (static_cast<double>(rate) * scale);
    return static_cast<std::int64_t>(std::ceil(seconds * kNanosPerSecond));
}

}  // namespace

void SimulatedDriver::Poll(SimulatedDevice& from) {
    if (!options_.autoAdvance) return;
    const double scale = scale_[static_cast<int>(from.direction())];
    if (from.direction() == WaveDirection::Output) {
        // The program waits for this device's oldest buffer: jump to when it
        // has played.
        if (from.queue().Paused()) return;
        const std::uint32_t frames = from.queue().FramesToNextDone();
        if (frames > 0) Advance(TimeFor(frames, from.format().samplesPerSec, scale));
        return;
    }
    // With an output device its waits drive the clock. Without one, time moves
    // by one recorded buffer per wait: the poll that finds nothing done
    // advances, the one after it lets the wait end. That rhythm needs a
    // single recording device; with several the clock stands still.
    if (AnyOpen(WaveDirection::Output)) return;
    int inputs = 0;
    for (SimulatedDevice* d : open_[static_cast<int>(WaveDirection::Input)]) inputs += d != nullptr;
    if (inputs != 1) return;
    if (inputAdvancedLast_) {
        inputAdvancedLast_ = false;
        return;
    }
    inputAdvancedLast_ = true;
    if (!from.recording()) return;
    const std::uint32_t frames = from.queue().FramesToNextDone();
    if (frames > 0) Advance(TimeFor(frames, from.format().samplesPerSec, scale));
}

}  // namespace vard
