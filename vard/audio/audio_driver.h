// The driver layer under the audio ports: device counts and names, opening a
// device with a PCM format, and the buffer hand-over of an open device (queue,
// start, stop, reset, pause, restart, position in samples). The ports speak
// only to this interface; one implementation sits over PortAudio, another is
// the simulated device pair of VARD_AUDIO=sim.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

namespace vard {

enum class WaveDirection : std::uint8_t { Input, Output };

// Result codes of the device calls; 0 is success.
constexpr std::uint16_t kWaveOk = 0;
constexpr std::uint16_t kWaveError = 1;
constexpr std::uint16_t kWaveBadDeviceId = 2;
constexpr std::uint16_t kWaveAllocated = 4;  // the device is already open
constexpr std::uint16_t kWaveNoMemory = 7;
constexpr std::uint16_t kWaveBadFormat = 32;
constexpr std::uint16_t kWaveUnprepared = 34;

// Header flag bits.
constexpr std::uint32_t kHeaderDone = 1;  // the device has finished with the buffer
constexpr std::uint32_t kHeaderPrepared = 2;
constexpr std::uint32_t kHeaderQueued = 16;

struct WaveFormat {
    std::uint16_t formatTag = 1;  // PCM
    std::uint16_t channels = 0;
    std::uint32_t samplesPerSec = 0;
    std::uint32_t avgBytesPerSec = 0;
    std::uint16_t blockAlign = 0;
    std::uint16_t bitsPerSample = 0;
};

// One buffer as the device sees it. The device thread writes bytesRecorded
// and sets kHeaderDone; the program touches the buffer only while that bit is
// set or before the buffer is first handed over.
struct WaveHeader {
    std::uint8_t* data = nullptr;
    std::uint32_t bufferLength = 0;
    std::atomic<std::uint32_t> bytesRecorded{0};
    void* user = nullptr;
    std::atomic<std::uint32_t> flags{0};
};

// What went wrong while a device ran. Output: times the device ran dry and
// had to play silence before the program delivered the next block. Input:
// times a recording found no free buffer, and its sound was lost.
struct DeviceTrouble {
    std::uint32_t episodes = 0;
    std::uint64_t frames = 0;  // silence played, or frames lost

    DeviceTrouble& operator+=(const DeviceTrouble& other) {
        episodes += other.episodes;
        frames += other.frames;
        return *this;
    }
};

// One open device. Destroying it closes the device.
class WaveDevice {
  public:
    virtual ~WaveDevice() = default;
    std::uint16_t Prepare(WaveHeader& header);
    std::uint16_t Unprepare(WaveHeader& header);
    // Output: play the buffer. Input: record into it.
    virtual std::uint16_t Queue(WaveHeader& header) = 0;
    // Input only: begin and end recording. Stopping marks a partly filled
    // buffer done.
    virtual std::uint16_t Start() = 0;
    virtual std::uint16_t Stop() = 0;
    // Returns every queued buffer as done and sets the position back to 0.
    virtual std::uint16_t Reset() = 0;
    // Output only.
    virtual std::uint16_t Pause() = 0;
    virtual std::uint16_t Restart() = 0;
    // Samples played or recorded since the device was opened or reset.
    virtual std::uint32_t Position() = 0;
    // Called while the program waits for the device; a driver without a
    // thread of its own makes progress here.
    virtual void Poll() {}
    // Underruns or overruns since the device was opened.
    virtual DeviceTrouble Trouble() const { return {}; }
    // True once the sound system has stopped the device by itself (a sound
    // server that went away): it will never finish another buffer.
    virtual bool Lost() { return false; }
};

// What a device reports about itself.
struct DeviceCaps {
    std::uint16_t manufacturerId = 0;
    std::uint16_t productId = 0;
    std::uint32_t driverVersion = 0;
    char productName[32] = {};
    std::uint32_t formats = 0;
    std::uint16_t channels = 0;
};

// One line of a device listing.
struct DeviceListing {
    std::string name;
    std::string system;  // the sound system (host API) behind the device
    int channels = 0;
    double defaultRate = 0.0;
};

class AudioDriver {
  public:
    virtual ~AudioDriver() = default;
    virtual int DeviceCount(WaveDirection direction) = 0;
    // Fills caps for device id (0-based); an unknown id leaves a blank name.
    virtual void GetCaps(WaveDirection direction, int id, DeviceCaps& caps) = 0;
    // Opens device id with format; on success device holds the open device.
    virtual std::uint16_t Open(WaveDirection direction, int id, const WaveFormat& format,
                               std::unique_ptr<WaveDevice>& device) = 0;
    // What a device listing shows of device id; false for an unknown id.
    virtual bool Describe(WaveDirection direction, int id, DeviceListing& listing);
    // The file a closed device failed to write, for drivers that write
    // what they play; empty when none did.
    virtual std::string FailedOutput() const { return {}; }
};

// Which driver a run uses; the driver layer fills it from the environment
// (VARD_AUDIO, VARD_AUDIO_OUT, VARD_AUDIO_IN).
struct AudioChoice {
    std::string driver;      // "sim" for the simulated pair
    std::string outputFile;  // what the simulated output plays; empty: dropped
    std::string inputFile;   // what the simulated input records; empty: silence
};

// "sim" gives the simulated pair, anything else the sound card through
// PortAudio when this build has it, else a driver with no devices.
std::unique_ptr<AudioDriver> MakeAudioDriver(const AudioChoice& choice);

// A driver without devices.
std::unique_ptr<AudioDriver> MakeNullAudioDriver();

// Copies text into a caps name, cut to 31 characters.
void SetProductName(DeviceCaps& caps, const std::string& text);

}  // namespace vard
