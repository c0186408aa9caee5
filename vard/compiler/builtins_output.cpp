// Handlers of the output built-ins: outfile creates a sound file fed by one
// or two signals; indevice and outdevice select a sound device by number.
// None of them has a value except indevice.
#include <cstdio>
#include <string>
#include <vector>

#include "vard/compiler/builtins.h"
#include "vard/compiler/compiler.h"
#include "vard/driver/diagnostics.h"
#include "vard/engine/code_buffer.h"
#include "vard/engine/sink_nodes.h"
#include "vard/preprocess/source_reader.h"

namespace vard {
namespace {

// dev, rate, bytes and channels, common to both device built-ins.
struct DeviceArguments {
    std::int16_t device;
    float rate;
    int bytes;
    int channels;
};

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

void CheckDeviceNumber(int device, int deviceCount) {
    if (device < 1 || device > deviceCount) FatalError(kInvalidDeviceNumber);
}

}  // namespace

SignalNode* HandleOutfile(Compiler& compiler) {
    SourceReader& reader = compiler.Reader();
    Settings& settings = compiler.GetSettings();
    reader.Expect('(');
    char name[kQuotedSize];
    reader.ReadQuoted(name);
    reader.Expect(',');
    settings.sampleRate = compiler.ArgReal();
    reader.Expect(',');
    int bytes = compiler.ArgOneOrTwo();
    reader.Expect(',');
    int channels = compiler.ArgOneOrTwo();
    std::vector<SignalNode*> inputs;
    for (int i = 0; i < channels; ++i) {
        reader.Expect(',');
        inputs.push_back(compiler.ArgSignal());
    }
    reader.Expect(')');

    std::FILE* stream = std::fopen(name, "wb");
    if (stream == nullptr) FatalError(kCouldNotCreateFile, std::string(name));
    std::setvbuf(stream, nullptr, _IONBF, 0);
    compiler.Code().Make<OutFileNode>(stream, std::move(inputs), static_cast<std::uint8_t>(bytes),
                                      settings.writeWav);
    settings.autoQuality = false;
    return nullptr;
}

SignalNode* HandleIndevice(Compiler& compiler) {
    SourceReader& reader = compiler.Reader();
    DeviceArguments args = ParseDeviceArguments(compiler);
    if (reader.Accept(',')) {
        char capture[kQuotedSize];
        reader.ReadQuoted(capture);
    }
    reader.Expect(')');
    int device = args.device != 0 ? args.device : compiler.GetSettings().defaultInDevice;
    CheckDeviceNumber(device, compiler.Devices().inputs);
    // Opening the device and its node come with the sound devices.
    FatalError(kErrorOpeningDevice, std::string("wave input ") + std::to_string(device));
}

SignalNode* HandleOutdevice(Compiler& compiler) {
    SourceReader& reader = compiler.Reader();
    DeviceArguments args = ParseDeviceArguments(compiler);
    for (int i = 0; i < args.channels; ++i) {
        reader.Expect(',');
        compiler.ArgSignal();
    }
    reader.Expect(')');
    int device = args.device != 0 ? args.device : compiler.GetSettings().defaultOutDevice;
    CheckDeviceNumber(device, compiler.Devices().outputs);
    FatalError(kErrorOpeningDevice, std::string("wave output ") + std::to_string(device));
}

}  // namespace vard
