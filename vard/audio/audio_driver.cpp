// The parts of the driver layer that do not depend on a sound system: header
// preparation, the driver without devices, and the choice of a driver.
#include "vard/audio/audio_driver.h"

#include <cstring>

#include "vard/audio/portaudio_driver.h"
#include "vard/audio/simulated_driver.h"

namespace vard {

// An empty header may have no memory. A null data pointer is refused only when bufferLength is
// above 0.
std::uint16_t WaveDevice::Prepare(WaveHeader& header) {
    if (header.data == nullptr && header.bufferLength > 0) return kWaveError;
    header.flags.store(header.flags.load() | kHeaderPrepared);
    return kWaveOk;
}

// Only the prepared bit is cleared, and the call always succeeds.
std::uint16_t WaveDevice::Unprepare(WaveHeader& header) {
    header.flags.store(header.flags.load() & ~kHeaderPrepared);
    return kWaveOk;
}

void SetProductName(DeviceCaps& caps, const std::string& text) {
    // The whole name is zeroed first, so a text cut at 31 characters still ends in a terminator.
    std::memset(caps.productName, 0, sizeof caps.productName);
    std::strncpy(caps.productName, text.c_str(), sizeof caps.productName - 1);
}

bool AudioDriver::Describe(WaveDirection direction, int id, DeviceListing& listing) {
    // The id is checked against DeviceCount before GetCaps is asked, so unknown ids never reach
    // the driver.
    if (id < 0 || id >= DeviceCount(direction)) return false;
    DeviceCaps caps;
    GetCaps(direction, id, caps);
    // The reset leaves system empty and defaultRate 0; this version fills only name and channels.
    listing = DeviceListing{};
    listing.name = caps.productName;
    listing.channels = caps.channels;
    return true;
}

namespace {

// Every device list of this driver is empty, and every Open fails with kWaveBadDeviceId.
class NullAudioDriver : public AudioDriver {
  public:
    int DeviceCount(WaveDirection) override { return 0; }
    void GetCaps(WaveDirection, int, DeviceCaps& caps) override { SetProductName(caps, ""); }
    std::uint16_t Open(WaveDirection, int, const WaveFormat&,
                       std::unique_ptr<WaveDevice>&) override {
        return kWaveBadDeviceId;
    }
};

}  // namespace

std::unique_ptr<AudioDriver> MakeNullAudioDriver() {
    return std::make_unique<NullAudioDriver>();
}

std::unique_ptr<AudioDriver> MakeAudioDriver(const AudioChoice& choice) {
    // Only the exact text "sim" selects the simulated pair.
    if (choice.driver == "sim") {
        SimulatedDriver::Options options;
        options.outputFile = choice.outputFile;
        options.inputFile = choice.inputFile;
        options.autoAdvance = true;
        return std::make_unique<SimulatedDriver>(options);
    }
    // A null PortAudio driver falls through to the driver without devices, so the result is never
    // null.
    if (std::unique_ptr<AudioDriver> card = MakePortAudioDriver()) return card;
    return MakeNullAudioDriver();
}

}  // namespace vard
