// A sound card without hardware: output and input devices (one of each unless
// asked otherwise) that run on a virtual clock. The first output writes what
// it plays to a WAV file, every input records from a WAV file (silence
// without one). Tests step the clock
// themselves; with autoAdvance the clock jumps forward whenever the program
// waits for a device, so a program renders as fast as it computes.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "vard/audio/audio_driver.h"

namespace vard {

class SimulatedDevice;

class SimulatedDriver : public AudioDriver {
  public:
    struct Options {
        std::string outputFile;  // empty: what is played is discarded
        std::string inputFile;   // empty or not a sound file: silence
        bool autoAdvance = false;
        int outputDevices = 1;
        int inputDevices = 1;
    };

    explicit SimulatedDriver(Options options);
    ~SimulatedDriver() override;

    int DeviceCount(WaveDirection direction) override;
    void GetCaps(WaveDirection direction, int id, DeviceCaps& caps) override;
    std::uint16_t Open(WaveDirection direction, int id, const WaveFormat& format,
                       std::unique_ptr<WaveDevice>& device) override;

    // Moves the clock of every open device by nanoseconds of virtual time.
    void Advance(std::int64_t nanoseconds);
    // Moves the clock of one open device only, by whole frames, so that
    // devices drift apart.
    void AdvanceFrames(WaveDirection direction, std::uint32_t frames, int id = 0);
    // Frames of virtual time per second of a device are its rate times this
    // factor (1.0 at the start).
    void SetClockScale(WaveDirection direction, double factor);
    std::int64_t Now() const { return now_; }
    std::string FailedOutput() const override { return failedOutput_; }

  private:
    friend class SimulatedDevice;

    // A device asks for progress while the program waits for it.
    void Poll(SimulatedDevice& from);
    void Detach(SimulatedDevice* device);
    // The open device of a direction and id; nullptr when closed or unknown.
    SimulatedDevice* Device(WaveDirection direction, int id) const;
    bool AnyOpen(WaveDirection direction) const;

    Options options_;
    std::string failedOutput_;
    std::int64_t now_ = 0;
    double scale_[2] = {1.0, 1.0};
    std::vector<SimulatedDevice*> open_[2];  // by direction, then id
    bool inputAdvancedLast_ = false;
};

}  // namespace vard
