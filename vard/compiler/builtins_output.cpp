// Handlers of the output built-ins: outfile creates a sound file fed by one
// or two signals; indevice and outdevice open a sound device by number and
// bind a node to it. None of them has a value except indevice.
#include <cctype>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "common/platform/run_files.h"
#include "vard/audio/audio_port.h"
#include "vard/base/diagnostics.h"
#include "vard/compiler/builtins.h"
#include "vard/compiler/compiler.h"
#include "vard/engine/code_buffer.h"
#include "vard/engine/sink_nodes.h"
#include "vard/preprocess/source_reader.h"

namespace vard {
namespace {

// dev, rate, bytes and channels, common to both device built-ins.
struct DeviceArguments {
    // Zero asks for the default device of the settings; the handlers replace it before the number
    // is checked.
    std::int16_t device;
    float rate;
    int bytes;
    int channels;
};

// Reads "(" and the four leading arguments but leaves ")" unread, so that each caller can read
// what follows: a capture file name for indevice, the channel signals for outdevice.
DeviceArguments ParseDeviceArguments(Compiler& compiler) {
    SourceReader& reader = compiler.Reader();
    reader.Expect('(');
    DeviceArguments args;
    args.device = compiler.ArgIntegerLow();
    reader.Expect(',');
    args.rate = compiler.ArgReal();
    reader.Expect(',');
    args.bytes = compiler.ArgOneOrTwo();
    reader.Expect(',');
    args.channels = compiler.ArgOneOrTwo();
    return args;
}

// The number of ports in a list; none without ports.
int PortCount(const Compiler& compiler, bool input) {
    // With no device list there are no ports; the count is then zero, and CheckDeviceNumber
    // refuses every number.
    AudioDevices* ports = compiler.Devices().ports;
    if (ports == nullptr) return 0;
    EnsureEnumerated(*ports);
    return static_cast<int>(input ? ports->inputs.size() : ports->outputs.size());
}

void CheckDeviceNumber(int device, int deviceCount) {
    // Device numbers start at one: with three ports, 1 to 3 pass, and 0 or 4 is refused. A 0 that
    // the settings' default did not replace is refused here as well.
    if (device < 1 || device > deviceCount) throw FatalError(kInvalidDeviceNumber);
}

// Opens the port with one block per buffer; a refusal names the device.
AudioPort& OpenPort(Compiler& compiler, AudioPort& port, const DeviceArguments& args) {
    const auto frames = static_cast<std::uint32_t>(compiler.GetSettings().blockLength);
    // Each buffer holds one block of the settings' block length, 8192 frames by default. Channels
    // go in as a count less one, so one channel is 0 and two channels are 1.
    if (!port.Open(frames, args.rate, static_cast<std::uint8_t>(args.bytes),
                   static_cast<std::uint8_t>(args.channels - 1))) {
        DeviceCaps caps;
        port.GetCaps(caps);
        throw FatalError(kErrorOpeningDevice, std::string(caps.productName));
    }
    return port;
}

// A name ending in ".wav", in any case, asks for a WAV file without -w.
bool NamesWavFile(const std::string& name) {
    // Shorter names cannot hold the four-character ending.
    if (name.size() < 4) return false;
    std::string end = name.substr(name.size() - 4);
    // Only the last four characters are lowered, so "Take.WAV" yields ".wav" and matches.
    for (char& c : end) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return end == ".wav";
}

}  // namespace

SignalNode* HandleOutfile(Compiler& compiler) {
    SourceReader& reader = compiler.Reader();
    Settings& settings = compiler.GetSettings();
    reader.Expect('(');
    char name[kQuotedSize];
    reader.ReadQuoted(name);
    reader.Expect(',');
    // Every outfile sets the run's rate, so the last one compiled decides it; the list below keeps
    // each request for OutfileRateWarning.
    settings.sampleRate = compiler.ArgReal();
    // A file of no rate (or of a negative one) cannot be played.
    if (!(settings.sampleRate > 0)) throw FatalError(kRangeError);
    settings.outfileRates.push_back({name, settings.sampleRate});
    reader.Expect(',');
    int bytes = compiler.ArgOneOrTwo();
    reader.Expect(',');
    int channels = compiler.ArgOneOrTwo();
    std::vector<SignalNode*> inputs;
    // One signal per channel, each after its own comma.
    for (int i = 0; i < channels; ++i) {
        reader.Expect(',');
        inputs.push_back(compiler.ArgSignal());
    }
    reader.Expect(')');

    // Checked only after the whole call has been read. A file that this run already reads cannot
    // also be written.
    if (common::TheRunFiles().IsInput(name))
        throw FatalError(kFileReadAndWritten, std::string(name));
    std::unique_ptr<SoundWriter> writer = SoundWriter::Create(name);
    if (!writer) throw FatalError(kCouldNotCreateFile, std::string(name));
    // Registering the output lets ReadSoundFileName refuse a later infile or sample of the same
    // file.
    if (const auto file = common::IdentityOf(name)) common::TheRunFiles().AddOutput(*file);
    OutFileNode* file = compiler.Code().Make<OutFileNode>(std::move(writer), std::move(inputs),
                                                          static_cast<std::uint8_t>(bytes),
                                                          settings.writeWav || NamesWavFile(name));
    file->SetReportName(name);
    settings.autoQuality = false;
    return nullptr;
}

SignalNode* HandleIndevice(Compiler& compiler) {
    SourceReader& reader = compiler.Reader();
    DeviceArguments args = ParseDeviceArguments(compiler);
    char capture[kQuotedSize] = {};
    const bool haveCapture = reader.Accept(',');
    if (haveCapture) reader.ReadQuoted(capture);
    reader.Expect(')');
    // Zero falls back to the settings' default input device.
    int device = args.device != 0 ? args.device : compiler.GetSettings().defaultInDevice;
    CheckDeviceNumber(device, PortCount(compiler, true));
    // The lists exist here: a nonzero port count requires them.
    AudioDevices& audio = *compiler.Devices().ports;
    AudioPort& port = OpenPort(compiler, *audio.inputs[static_cast<std::size_t>(device - 1)], args);
    if (haveCapture) {
        if (common::TheRunFiles().IsInput(capture))
            throw FatalError(kFileReadAndWritten, std::string(capture));
        std::unique_ptr<SoundWriter> writer = SoundWriter::Create(capture);
        if (!writer) throw FatalError(kCouldNotCreateFile, std::string(capture));
        if (const auto file = common::IdentityOf(capture)) common::TheRunFiles().AddOutput(*file);
        // Raw frames of the recording, batched like any output file.
        SoundFormat format;
        // The file takes the format of the opened port; 16 bits per sample give 2 bytes.
        format.sampleRate = static_cast<std::uint32_t>(port.format().samplesPerSec);
        format.channels = port.format().channels;
        format.bytesPerSample = static_cast<std::uint16_t>(port.format().bitsPerSample / 8);
        // The header is begun before the port streams frames into the writer. The port keeps only
        // a raw pointer, while captureFiles takes ownership of the writer.
        writer->Begin(format);
        port.AttachStream(writer.get());
        audio.captureFiles.push_back(std::move(writer));
    }
    // An input node has no signals to take.
    SignalNode* node = port.CreateNode(compiler.Code(), nullptr, nullptr);
    // The first input device opened becomes the primary one; later ones leave it as it is.
    if (audio.primaryInput == nullptr) audio.primaryInput = &port;
    return node;
}

SignalNode* HandleOutdevice(Compiler& compiler) {
    SourceReader& reader = compiler.Reader();
    DeviceArguments args = ParseDeviceArguments(compiler);
    // Unused channel slots stay null; two slots are enough because the channel count is one or
    // two.
    SignalNode* channels[2] = {nullptr, nullptr};
    for (int i = 0; i < args.channels; ++i) {
        reader.Expect(',');
        channels[i] = compiler.ArgSignal();
    }
    reader.Expect(')');
    int device = args.device != 0 ? args.device : compiler.GetSettings().defaultOutDevice;
    CheckDeviceNumber(device, PortCount(compiler, false));
    AudioDevices& audio = *compiler.Devices().ports;
    AudioPort& port =
        OpenPort(compiler, *audio.outputs[static_cast<std::size_t>(device - 1)], args);
    SignalNode* node = port.CreateNode(compiler.Code(), channels[0], channels[1]);
    // The product name may fill its array with no terminator, so strnlen bounds the copy.
    if (auto* sink = dynamic_cast<SinkNode*>(node)) {
        DeviceCaps caps;
        port.GetCaps(caps);
        sink->SetReportName(
            std::string(caps.productName, strnlen(caps.productName, sizeof caps.productName)));
    }
    if (audio.primaryOutput == nullptr) audio.primaryOutput = &port;
    // Like outfile, outdevice has no value of its own.
    return nullptr;
}

}  // namespace vard
