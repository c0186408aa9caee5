// One sound device as the program sees it: a ring of eight equal buffers that
// the generated code reads or writes, a clock that tells how far the device
// has got, and the operations that open, start, service, stop and close it.
// WaveInPort records, WaveOutPort plays; the device lists hold one port per
// device of the driver.
#pragma once

#include <array>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <vector>

#include "vard/audio/audio_driver.h"
#include "vard/engine/device_nodes.h"
#include "vard/engine/sound_writer.h"

namespace vard {

class CodeBuffer;
class SignalNode;

class AudioPort : public DeviceRing {
  public:
    static constexpr int kBuffers = 8;

    AudioPort(AudioDriver& driver, std::uint16_t deviceId);
    ~AudioPort() override;
    AudioPort(const AudioPort&) = delete;
    AudioPort& operator=(const AudioPort&) = delete;

    // Starts an open, stopped device; false for an unopened or running port.
    virtual bool Start() = 0;
    virtual bool Stop() = 0;
    virtual void Pause() = 0;
    virtual void Resume() = 0;
    // The per-block buffer exchange.
    virtual bool Service() = 0;
    // Running, and the current buffer is done.
    bool IsBufferReady();
    // Seconds: the device's sample count over the rate plus the offset while
    // running, else 0.
    float GetPosition();
    virtual void SetPosition(float seconds) = 0;
    bool SetUserValue(std::uint32_t value);
    void GetCaps(DeviceCaps& caps);
    // Lays out the ring for framesPerBuffer frames per buffer, opens the
    // device with the derived format. True when status is 0 afterwards.
    virtual bool Open(std::uint32_t framesPerBuffer, float rate, std::uint8_t bytesPerSample,
                      std::uint8_t channelShift) = 0;
    // Stops and closes the device; answers whether the port was open.
    virtual bool Close() = 0;
    bool Probe(std::uint32_t) { return false; }
    virtual float ConvertRate(float rate) { return rate; }
    float GetRate();
    // Underruns (output) or overruns (input) over every open of the port.
    DeviceTrouble Trouble() const;
    // The sound system stopped the running device by itself.
    bool IsLost();
    // Input ports write every recorded buffer to the writer (not owned).
    bool AttachStream(SoundWriter* writer);
    // The signal node bound to this port, registered with owner.
    virtual SignalNode* CreateNode(CodeBuffer& owner, SignalNode* first, SignalNode* second) = 0;

    // The ring for the device nodes.
    std::uint8_t* RingMemory() override { return memory_.get(); }
    std::uint32_t RingBytes() const override { return ringBytes_; }
    std::uint32_t RingFrames() const override { return ringFrames_; }
    std::uint32_t BufferBytes() const override { return bufferBytes_; }
    std::uint8_t CurrentBuffer() const override { return currentBuffer_; }

    std::uint16_t status() const { return status_; }
    bool isOpen() const { return isOpen_; }
    bool isRunning() const { return isRunning_; }
    std::uint16_t deviceId() const { return deviceId_; }
    std::uint16_t bytesPerFrame() const { return bytesPerFrame_; }
    const WaveFormat& format() const { return format_; }
    float timeOffset() const { return timeOffset_; }
    std::uint32_t userValue() const { return userValue_; }
    const WaveHeader& header(int i) const { return headers_[static_cast<std::size_t>(i & 7)]; }
    std::uint8_t* buffer(int i) { return memory_.get() + std::size_t(i & 7) * bufferBytes_; }

  protected:
    // The format, the sample memory and the headers for an open. False with
    // status 7 when the memory cannot be had (no device call is made then).
    bool LayOut(std::uint32_t framesPerBuffer, float rate, std::uint8_t bytesPerSample,
                std::uint8_t channelShift);
    // The common open: refused while open, then the layout and the device
    // opened with the derived format. True when the device is open.
    bool OpenDevice(std::uint32_t framesPerBuffer, float rate, std::uint8_t bytesPerSample,
                    std::uint8_t channelShift);
    virtual WaveDirection Direction() const = 0;
    // Closes the device handle, keeping its trouble count.
    void ReleaseDevice();
    WaveHeader& CurrentHeader() { return headers_[currentBuffer_ % 8u]; }
    void Advance() { currentBuffer_ = static_cast<std::uint8_t>((currentBuffer_ + 1) % 8); }

    AudioDriver& driver_;
    std::unique_ptr<WaveDevice> device_;
    std::uint16_t status_ = 0;
    std::uint32_t userValue_ = 0;
    bool isOpen_ = false;
    bool isRunning_ = false;
    SoundWriter* captureStream_ = nullptr;
    std::uint16_t bytesPerFrame_ = 0;
    std::uint16_t deviceId_;
    std::array<WaveHeader, kBuffers> headers_;
    // Eight buffers back to back and 256 bytes more. Kept from the first open
    // until the port is destroyed (or laid out anew), so generated code never
    // addresses freed memory.
    std::unique_ptr<std::uint8_t[]> memory_;
    std::uint64_t memoryBytes_ = 0;
    std::uint32_t bufferBytes_ = 0;
    std::uint32_t ringFrames_ = 0;
    std::uint32_t ringBytes_ = 0;
    WaveFormat format_;
    std::uint8_t currentBuffer_ = 0;
    float timeOffset_ = 0.0f;
    DeviceTrouble pastTrouble_;  // of the devices already closed
};

class WaveInPort : public AudioPort {
  public:
    WaveInPort(AudioDriver& driver, std::uint16_t deviceId) : AudioPort(driver, deviceId) {}
    ~WaveInPort() override;

    bool Start() override;
    bool Stop() override;
    void Pause() override { Stop(); }
    void Resume() override { Start(); }
    // Takes every finished buffer: capture, back to the device, next.
    bool Service() override;
    void SetPosition(float) override {}
    bool Open(std::uint32_t framesPerBuffer, float rate, std::uint8_t bytesPerSample,
              std::uint8_t channelShift) override;
    bool Close() override;
    SignalNode* CreateNode(CodeBuffer& owner, SignalNode* first, SignalNode* second) override;

  protected:
    WaveDirection Direction() const override { return WaveDirection::Input; }

  private:
    void Capture(const std::uint8_t* bytes, std::uint32_t count);
};

class WaveOutPort : public AudioPort {
  public:
    WaveOutPort(AudioDriver& driver, std::uint16_t deviceId) : AudioPort(driver, deviceId) {}
    ~WaveOutPort() override;

    bool Start() override;
    bool Stop() override;
    void Pause() override;
    void Resume() override;
    // Hands the current buffer to the device when it is free.
    bool Service() override;
    void SetPosition(float seconds) override;
    bool Open(std::uint32_t framesPerBuffer, float rate, std::uint8_t bytesPerSample,
              std::uint8_t channelShift) override;
    bool Close() override;
    SignalNode* CreateNode(CodeBuffer& owner, SignalNode* first, SignalNode* second) override;

  protected:
    WaveDirection Direction() const override { return WaveDirection::Output; }
};

// The device lists and the two primary ports. Destroying it closes every
// port, then the capture files, then the driver.
struct AudioDevices {
    std::unique_ptr<AudioDriver> driver;
    // Makes the driver when the lists are first needed (EnsureEnumerated), so
    // that a program without device statements never wakes the sound system.
    std::function<std::unique_ptr<AudioDriver>()> pendingDriver;
    std::vector<std::unique_ptr<SoundWriter>> captureFiles;
    std::vector<std::unique_ptr<AudioPort>> inputs;
    std::vector<std::unique_ptr<AudioPort>> outputs;
    // The first port an indevice or outdevice statement opened.
    AudioPort* primaryInput = nullptr;
    AudioPort* primaryOutput = nullptr;

    AudioDevices() = default;
    AudioDevices(AudioDevices&&) = default;
    AudioDevices& operator=(AudioDevices&&) = default;
    ~AudioDevices();
};

// One port per output device, then one per input device, in device order;
// the primaries cleared. The lists own the ports, devices owns driver.
void EnumerateDevices(AudioDevices& devices, std::unique_ptr<AudioDriver> driver);
// Enumerates with the pending driver, once; nothing when there is none.
void EnsureEnumerated(AudioDevices& devices);

// The format an open derives from its arguments: rate rounded to the nearest
// integer (ties to even), 1 << channelShift channels, bytesPerSample bytes.
WaveFormat DeriveFormat(float rate, std::uint8_t bytesPerSample, std::uint8_t channelShift);

}  // namespace vard
