// The sound card through PortAudio. Its callback plays and records through
// the same buffer queue as the simulated devices, so the ports keep their
// done flags, sample clock and call order although the library calls back.
#pragma once

#include <memory>

#include "vard/audio/audio_driver.h"

namespace vard {

// nullptr when this build has no PortAudio or the library cannot start.
// Whatever the library would print about missing hardware is suppressed.
std::unique_ptr<AudioDriver> MakePortAudioDriver();

}  // namespace vard
