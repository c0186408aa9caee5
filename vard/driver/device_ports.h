// The run loop's view of the audio ports: each port of the device lists
// wrapped as a RunPort, and the primaries carried over, so that the loop
// knows nothing of the driver layer beneath.
#pragma once

#include <memory>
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

}  // namespace vard
