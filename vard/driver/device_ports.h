// The run loop's view of the audio ports: each port of the device lists
// wrapped as a RunPort, and the primaries carried over, so that the loop
// knows nothing of the driver layer beneath.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "vard/audio/audio_port.h"
#include "vard/driver/run_loop.h"

namespace vard {

class AudioRunPort : public RunPort {
  public:
    explicit AudioRunPort(AudioPort& port) : port_(port) {}
    bool IsOpen() const override { return port_.isOpen(); }
    bool Start() override { return port_.Start(); }
    bool IsBufferReady() override { return port_.IsBufferReady(); }
    bool Service() override { return port_.Service(); }
    double GetPosition() override { return port_.GetPosition(); }
    void SetPosition(double seconds) override { port_.SetPosition(static_cast<float>(seconds)); }
    double GetRate() override { return port_.GetRate(); }
    void Close() override { port_.Close(); }
    int Status() const override { return port_.status(); }
    bool Lost() override { return port_.IsLost(); }
    std::string Name() const override {
        DeviceCaps caps;
        port_.GetCaps(caps);
        return caps.productName;
    }

  private:
    AudioPort& port_;
};

// Fills run with wrappers of every port of audio (kept in holders, which must
// outlive run's use).
inline void BindRunPorts(AudioDevices& audio, RunDevices& run,
                         std::vector<std::unique_ptr<AudioRunPort>>& holders) {
    auto wrap = [&](const std::vector<std::unique_ptr<AudioPort>>& ports,
                    std::vector<RunPort*>& into) {
        for (const auto& port : ports) {
            holders.push_back(std::make_unique<AudioRunPort>(*port));
            into.push_back(holders.back().get());
            if (port.get() == audio.primaryInput) run.primaryInput = holders.back().get();
            if (port.get() == audio.primaryOutput) run.primaryOutput = holders.back().get();
        }
    };
    wrap(audio.inputs, run.inputs);
    wrap(audio.outputs, run.outputs);
}

// One line for every port that ran dry (output) or lost recorded sound
// (input) during the run, for the end of the run.
std::vector<std::string> TroubleReport(AudioDevices& audio);

// The output and the input devices with the numbers outdevice and indevice
// take, their names, channels, default rates and sound systems, and the
// device that number 0 means under the settings file.
std::string DeviceListText(AudioDriver& driver, int defaultOut, int defaultIn);

}  // namespace vard
