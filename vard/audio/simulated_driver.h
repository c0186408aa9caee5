// A sound card without hardware: one output and one input device that run on
// a virtual clock. The output writes what it plays to a WAV file, the input
// records from a WAV file (silence without one). Tests step the clock
// themselves; with autoAdvance the clock jumps forward whenever the program
// waits for a device, so a program renders as fast as it computes.
#pragma once

#include <cstdint>
#include <string>

#include "vard/audio/audio_driver.h"

namespace vard {

class SimulatedDevice;

class SimulatedDriver : public AudioDriver {
  public:
    struct Options {
        std::string outputFile;  // empty: what is played is discarded
        std::string inputFile;   // empty or not a sound file: silence
        bool autoAdvance = false;
    };

    explicit SimulatedDriver(Options options);
    ~SimulatedDriver() override;

    int DeviceCount(WaveDirection direction) override;
    void GetCaps(WaveDirection direction, int id, DeviceCaps& caps) override;
    std::uint16_t Open(WaveDirection direction, int id, const WaveFormat& format,
                       std::unique_ptr<WaveDevice>& device) override;

    // Moves the clock of every open device by nanoseconds of virtual time.
    void Advance(std::int64_t nanoseconds);
    // Moves the clock of one device only, by whole frames, so that the two
    // devices drift apart.
    void AdvanceFrames(WaveDirection direction, std::uint32_t frames);
    // Frames of virtual time per second of a device are its rate times this
    // factor (1.0 at the start).
    void SetClockScale(WaveDirection direction, double factor);
    std::int64_t Now() const { return now_; }

  private:
    friend class SimulatedDevice;

    // A device of the pair asks for progress while the program waits.
    void Poll(WaveDirection from);
    void Detach(SimulatedDevice* device);
    SimulatedDevice*& Slot(WaveDirection direction);

    Options options_;
    std::int64_t now_ = 0;
    double scale_[2] = {1.0, 1.0};
    SimulatedDevice* input_ = nullptr;
    SimulatedDevice* output_ = nullptr;
    bool inputAdvancedLast_ = false;
};

}  // namespace vard
