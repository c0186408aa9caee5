// The ports over the driver layer: the common layout of the ring, the input
// drain with its capture file, the output's hand-over and its clock, and the
// device lists. Every device call's result lands in status the way callers
// expect: assigned by single calls, ORed over a series.
#include "vard/audio/audio_port.h"

#include <cmath>
#include <cstring>
#include <new>

#include "vard/engine/code_buffer.h"
#include "vard/engine/sample_nodes.h"

namespace vard {

namespace {

// Bytes the output clock lags the device's own count after an open.
constexpr std::uint32_t kOutputLagBytes = 4096;
// Largest ring a port lays out; bigger requests fail like any allocation.
constexpr std::uint64_t kMaxRingBytes = std::uint64_t{1} << 30;

}  // namespace

WaveFormat DeriveFormat(float rate, std::uint8_t bytesPerSample, std::uint8_t channelShift) {
    WaveFormat f;
    f.formatTag = 1;
    f.channels = static_cast<std::uint16_t>(1u << (channelShift & 1));
    const float rounded = std::nearbyint(rate);
    f.samplesPerSec = rounded >= 1.0f && rounded < 4294967040.0f
                          ? static_cast<std::uint32_t>(rounded)
                          : 0;  // the device refuses a rate of 0
    f.blockAlign = static_cast<std::uint16_t>(bytesPerSample << (channelShift & 1));
    f.avgBytesPerSec = f.samplesPerSec * f.blockAlign;
    f.bitsPerSample = static_cast<std::uint16_t>(4u << bytesPerSample);
    return f;
}

AudioPort::AudioPort(AudioDriver& driver, std::uint16_t deviceId)
    : driver_(driver), deviceId_(deviceId) {}

AudioPort::~AudioPort() = default;

bool AudioPort::IsBufferReady() {
    if (!isRunning_) return false;
    if ((CurrentHeader().flags.load() & kHeaderDone) != 0) return true;
    // Not yet: the caller waits, and a driver without a thread of its own
    // gets the chance to move on before the next look.
    if (device_) device_->Poll();
    return false;
}

float AudioPort::GetPosition() {
    if (!isRunning_ || !device_) return 0.0f;
    const float rate = GetRate();
    if (!(rate > 0.0f)) return timeOffset_;
    return static_cast<float>(device_->Position()) / rate + timeOffset_;
}

bool AudioPort::SetUserValue(std::uint32_t value) {
    userValue_ = value;
    return true;
}

void AudioPort::GetCaps(DeviceCaps& caps) {
    driver_.GetCaps(Direction(), deviceId_, caps);
}

float AudioPort::GetRate() {
    return ConvertRate(static_cast<float>(format_.samplesPerSec));
}

DeviceTrouble AudioPort::Trouble() const {
    DeviceTrouble total = pastTrouble_;
    if (device_) total += device_->Trouble();
    return total;
}

bool AudioPort::IsLost() {
    return isRunning_ && device_ && device_->Lost();
}

void AudioPort::ReleaseDevice() {
    if (device_) pastTrouble_ += device_->Trouble();
    device_.reset();
}

bool AudioPort::AttachStream(SoundWriter* writer) {
    captureStream_ = writer;
    status_ = writer != nullptr && writer->failed() ? kWaveError : kWaveOk;
    return status_ == kWaveOk;
}

bool AudioPort::LayOut(std::uint32_t framesPerBuffer, float rate, std::uint8_t bytesPerSample,
                       std::uint8_t channelShift) {
    format_ = DeriveFormat(rate, bytesPerSample, channelShift);
    bytesPerFrame_ = format_.blockAlign;
    const std::uint64_t bufferBytes = std::uint64_t{framesPerBuffer} * bytesPerFrame_;
    const std::uint64_t ringBytes = bufferBytes * kBuffers;
    const std::uint64_t wanted = ringBytes + kSlackBytes;
    if (ringBytes > kMaxRingBytes) {
        status_ = kWaveNoMemory;
        return false;
    }
    if (!memory_ || memoryBytes_ != wanted) {
        memory_.reset(new (std::nothrow) std::uint8_t[wanted]);
        memoryBytes_ = memory_ ? wanted : 0;
        if (!memory_) {
            bufferBytes_ = ringBytes_ = ringFrames_ = 0;
            status_ = kWaveNoMemory;
            return false;
        }
    }
    // A device that has recorded nothing yet reads as silence.
    std::memset(memory_.get(), bytesPerSample == 1 ? 0x80 : 0, wanted);
    bufferBytes_ = static_cast<std::uint32_t>(bufferBytes);
    ringBytes_ = static_cast<std::uint32_t>(ringBytes);
    ringFrames_ = framesPerBuffer * kBuffers;
    for (int i = 0; i < kBuffers; ++i) {
        WaveHeader& h = headers_[static_cast<std::size_t>(i)];
        h.data = buffer(i);
        h.bufferLength = bufferBytes_;
        h.bytesRecorded.store(0);
        h.user = this;
        h.flags.store(0);
    }
    return true;
}

bool AudioPort::OpenDevice(std::uint32_t framesPerBuffer, float rate, std::uint8_t bytesPerSample,
                           std::uint8_t channelShift) {
    // A second open would lay out the ring of a device in use again.
    if (isOpen_) {
        status_ = kWaveAllocated;
        return false;
    }
    if (!LayOut(framesPerBuffer, rate, bytesPerSample, channelShift)) return false;
    status_ = driver_.Open(Direction(), deviceId_, format_, device_);
    if (status_ != kWaveOk) return false;
    isOpen_ = true;
    return true;
}

// --- Recording ---

WaveInPort::~WaveInPort() {
    Stop();
    Close();
}

bool WaveInPort::Open(std::uint32_t framesPerBuffer, float rate, std::uint8_t bytesPerSample,
                      std::uint8_t channelShift) {
    if (!OpenDevice(framesPerBuffer, rate, bytesPerSample, channelShift)) return false;
    currentBuffer_ = 0;
    // The whole ring is queued now; recording begins at Start.
    for (WaveHeader& h : headers_) {
        status_ |= device_->Prepare(h);
        status_ |= device_->Queue(h);
    }
    return status_ == kWaveOk;
}

bool WaveInPort::Start() {
    if (!isOpen_ || isRunning_) return false;
    status_ |= device_->Start();
    if (status_ == kWaveOk) isRunning_ = true;
    return status_ == kWaveOk;
}

bool WaveInPort::Stop() {
    if (!isRunning_) return false;
    status_ = device_->Stop();
    if (status_ == kWaveOk) {
        isRunning_ = false;
        Service();  // what was recorded up to the stop
    }
    return status_ == kWaveOk;
}

void WaveInPort::Capture(const std::uint8_t* bytes, std::uint32_t count) {
    if (captureStream_ == nullptr) return;
    // A failed write stays with the writer, where the run loop finds it.
    if (format_.bitsPerSample > 8) {
        captureStream_->Append(bytes, count);
        return;
    }
    // 8-bit recordings go to the file signed; the ring keeps the device's
    // bytes. Any buffer size is copied in pieces.
    std::uint8_t piece[4096];
    while (count > 0) {
        const std::uint32_t n = count < sizeof piece ? count : sizeof piece;
        for (std::uint32_t i = 0; i < n; ++i) piece[i] = static_cast<std::uint8_t>(bytes[i] ^ 0x80);
        if (!captureStream_->Append(piece, n)) return;
        bytes += n;
        count -= n;
    }
}

bool WaveInPort::Service() {
    if (!isOpen_) return false;
    // Nothing finished yet: give a driver without its own thread a turn.
    if (isRunning_ && (CurrentHeader().flags.load() & kHeaderDone) == 0 && device_) device_->Poll();
    const std::uint8_t start = currentBuffer_;
    bool result = false;
    // Done buffers are taken whether or not the port still runs, so that the
    // drain after a stop keeps the last recording.
    while ((CurrentHeader().flags.load() & kHeaderDone) != 0) {
        WaveHeader& h = CurrentHeader();
        const std::uint32_t recorded = h.bytesRecorded.load();
        if (recorded == 0) return result;
        Capture(h.data, recorded < h.bufferLength ? recorded : h.bufferLength);
        // An interpolated read of the ring's last frame looks one frame past
        // the end: keep the ring's first frame there.
        if (currentBuffer_ == 0 && recorded >= bytesPerFrame_)
            std::memcpy(memory_.get() + ringBytes_, h.data, bytesPerFrame_);
        if (isRunning_) device_->Queue(h);
        Advance();
        if (currentBuffer_ == start) return true;
        result = true;
    }
    return result;
}

bool WaveInPort::Close() {
    if (!isOpen_) return false;
    if (isRunning_) Stop();
    device_->Reset();
    for (WaveHeader& h : headers_) device_->Unprepare(h);
    ReleaseDevice();
    isOpen_ = false;
    // Even a device that failed to stop is gone now: nothing may reach it.
    isRunning_ = false;
    return true;
}

SignalNode* WaveInPort::CreateNode(CodeBuffer& owner, SignalNode*, SignalNode*) {
    // The read position moves by the device rate over the program's rate
    // per computed sample.
    SignalNode* rate = owner.Make<PitchNode>(GetRate(), 1.0f);
    return owner.Make<DeviceInputNode>(*this, static_cast<std::uint8_t>(format_.bitsPerSample / 8),
                                       format_.channels, rate);
}

// --- Playback ---

WaveOutPort::~WaveOutPort() {
    Stop();
    Close();
}

bool WaveOutPort::Open(std::uint32_t framesPerBuffer, float rate, std::uint8_t bytesPerSample,
                       std::uint8_t channelShift) {
    if (!OpenDevice(framesPerBuffer, rate, bytesPerSample, channelShift)) return false;
    for (WaveHeader& h : headers_) status_ |= device_->Prepare(h);
    // The clock starts 4096 bytes' worth of frames behind the device.
    timeOffset_ = -static_cast<float>(kOutputLagBytes / bytesPerFrame_) / GetRate();
    return status_ == kWaveOk;
}

bool WaveOutPort::Start() {
    if (!isOpen_ || isRunning_) return false;
    currentBuffer_ = 0;
    // All eight count as free; playback begins with the first hand-over.
    for (WaveHeader& h : headers_) h.flags.store(h.flags.load() | kHeaderDone);
    isRunning_ = true;
    return status_ == kWaveOk;
}

bool WaveOutPort::Stop() {
    if (isRunning_) {
        status_ = device_->Reset();
        if (status_ == kWaveOk) isRunning_ = false;
    }
    return !isRunning_;
}

void WaveOutPort::Pause() {
    if (device_) device_->Pause();
}

void WaveOutPort::Resume() {
    if (device_) device_->Restart();
}

bool WaveOutPort::Service() {
    if (!IsBufferReady()) return false;
    device_->Queue(CurrentHeader());
    Advance();
    return true;
}

void WaveOutPort::SetPosition(float seconds) {
    timeOffset_ = timeOffset_ + seconds - GetPosition();
}

bool WaveOutPort::Close() {
    if (!isOpen_) return false;
    if (isRunning_) Stop();
    for (WaveHeader& h : headers_) device_->Unprepare(h);
    ReleaseDevice();
    isOpen_ = false;
    // Even a device that failed to stop is gone now: nothing may reach it.
    isRunning_ = false;
    return true;
}

SignalNode* WaveOutPort::CreateNode(CodeBuffer& owner, SignalNode* first, SignalNode* second) {
    std::vector<SignalNode*> inputs{first};
    if (second != nullptr) inputs.push_back(second);
    return owner.Make<DeviceOutputNode>(*this, std::move(inputs),
                                        static_cast<std::uint8_t>(format_.bitsPerSample / 8));
}

// --- Device lists ---

AudioDevices::~AudioDevices() = default;

void EnumerateDevices(AudioDevices& devices, std::unique_ptr<AudioDriver> driver) {
    devices.inputs.clear();
    devices.outputs.clear();
    devices.driver = std::move(driver);
    devices.primaryInput = nullptr;
    devices.primaryOutput = nullptr;
    if (!devices.driver) return;
    AudioDriver& d = *devices.driver;
    devices.outputs.reserve(8);
    devices.inputs.reserve(8);
    const int outputs = d.DeviceCount(WaveDirection::Output);
    for (int id = 0; id < outputs && id < 32767; ++id)
        devices.outputs.push_back(std::make_unique<WaveOutPort>(d, static_cast<std::uint16_t>(id)));
    const int inputs = d.DeviceCount(WaveDirection::Input);
    for (int id = 0; id < inputs && id < 32767; ++id)
        devices.inputs.push_back(std::make_unique<WaveInPort>(d, static_cast<std::uint16_t>(id)));
}

void EnsureEnumerated(AudioDevices& devices) {
    if (!devices.pendingDriver) return;
    auto make = std::move(devices.pendingDriver);
    devices.pendingDriver = nullptr;
    EnumerateDevices(devices, make());
}

}  // namespace vard
