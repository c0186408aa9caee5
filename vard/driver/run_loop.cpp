// The run loop with its one-line progress display and the adaptive quality
// counter. Without sound devices it never waits: it computes block after
// block, which is what rendering to files wants.
#include "vard/driver/run_loop.h"

#include <algorithm>
#include <chrono>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>

#include "common/platform/console.h"
#include "vard/driver/diagnostics.h"
#include "vard/engine/code_buffer.h"

namespace vard {
namespace {

std::uint32_t TickCount() {
    using namespace std::chrono;
    return static_cast<std::uint32_t>(
        duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

// Rounds to nearest, ties to even (the default rounding mode), held within
// low .. high: a start or end time from the command line may lie far beyond
// what a sample counter can take.
std::int64_t RoundEven(double value, std::int64_t low = INT32_MIN, std::int64_t high = INT32_MAX) {
    const double rounded = std::nearbyint(value);
    if (!(rounded > static_cast<double>(low))) return low;
    if (!(rounded < static_cast<double>(high))) return high;
    return static_cast<std::int64_t>(rounded);
}

bool OutputHoldsWait(const RunDevices& devices) {
    for (RunPort* port : devices.outputs)
        if (port->IsOpen() && !port->IsBufferReady()) return true;
    return false;
}

bool InputHoldsWait(const RunDevices& devices) {
    for (RunPort* port : devices.inputs)
        if (port->Service()) return true;
    return false;
}

// A port that was never opened answers false with status 0 and is passed
// over; an open one that does not start is reported, and the run goes on.
void StartPorts(const std::vector<RunPort*>& ports, CodeBuffer& code, Console& console) {
    for (RunPort* port : ports) {
        if (port->Start()) continue;
        code.SetError(port->Status());
        if (port->Status() != 0) console.WriteErrorLine(FormatMessage(kEngineDeviceBusy));
    }
}

}  // namespace

std::int64_t EndSampleCount(const Settings& settings, double sampleRate, double songSeconds) {
    if (!settings.endGiven) return -1;
    if (settings.endAfterSong) {
        if (songSeconds < 0) return -1;
        return RoundEven((songSeconds + 2.0) * sampleRate, 0, INT64_MAX);
    }
    return RoundEven(settings.endSeconds * sampleRate, 0, INT64_MAX);
}

std::int32_t StartSample(float startTime) {
    return static_cast<std::int32_t>(RoundEven(22050.0 * startTime));
}

std::int64_t RunLoop(CodeBuffer& code, Settings& settings, SymbolTable& symbols,
                     RunDevices& devices, Console& console, const RunOptions& options) {
    CheckForwards(symbols);
    if (devices.primaryOutput != nullptr) settings.sampleRate = devices.primaryOutput->GetRate();
    int q = -8;

    int status = code.Prepare(settings.blockLength, static_cast<float>(settings.sampleRate),
                              settings.renderFlags);
    if (!CheckEngineStatus(status)) FatalEngineError(code.error());

    code.SkipTo(StartSample(settings.startTime));
    StartPorts(devices.outputs, code, console);

    std::int64_t endSamples = EndSampleCount(settings, settings.sampleRate, options.songSeconds);
    // The song's end is a point of the song: a start skipped with -t is part
    // of the way there.
    if (settings.endAfterSong && endSamples > 0)
        endSamples = std::max<std::int64_t>(0, endSamples - code.samplesRun());
    std::int64_t samplesDone = 0;
    bool first = true;
    bool keyPressed = false;
    std::uint32_t cycleStart = TickCount();
    std::uint32_t waitEnd = cycleStart;
    const bool withClocks = devices.primaryInput != nullptr && devices.primaryOutput != nullptr;

    while (!keyPressed && (endSamples < 0 || samplesDone < endSamples)) {
        std::int32_t length = code.configuredBlockLength();
        if (endSamples >= 0 && endSamples - samplesDone < length)
            length = static_cast<std::int32_t>(endSamples - samplesDone);

        status = code.BeginBlock(length);
        if (!CheckEngineStatus(status)) {
            // Nothing runs; a run of fixed length still moves on, so that it
            // cannot go on for ever.
            if (endSamples >= 0) samplesDone += length;
            keyPressed = console.KeyPressed();
            continue;
        }
        std::uint32_t previousCycleStart = cycleStart;
        cycleStart = TickCount();
        double load = 1.0 - static_cast<double>(waitEnd - previousCycleStart) /
                                (static_cast<double>(cycleStart - previousCycleStart) + 1.0);

        if (settings.displayMode != kDisplayKaraoke) {
            char line[256];
            int n = std::snprintf(line, sizeof line, "Load: %5.1f  Code size: %5zu  Q:%4d",
                                  load * 100.0, code.CodeOffset(), q);
            std::string text(line, n > 0 ? static_cast<std::size_t>(n) : 0);
            if (devices.primaryInput != nullptr) {
                // Without an output device only the input clock is shown.
                double in = devices.primaryInput->GetPosition();
                n = std::snprintf(line, sizeof line, "%8.3f", in);
                text.append(line, n > 0 ? static_cast<std::size_t>(n) : 0);
                if (withClocks) {
                    double out = devices.primaryOutput->GetPosition();
                    n = std::snprintf(line, sizeof line, "%8.3f%8.3f", out, in - out);
                    text.append(line, n > 0 ? static_cast<std::size_t>(n) : 0);
                }
                n = std::snprintf(line, sizeof line, "%8.3f",
                                  code.samplesRun() / code.sampleRate());
                text.append(line, n > 0 ? static_cast<std::size_t>(n) : 0);
            }
            if (endSamples > 0) {
                n = std::snprintf(
                    line, sizeof line, "  Progress: %5.1f%%",
                    100.0 * static_cast<double>(samplesDone) / static_cast<double>(endSamples));
                text.append(line, n > 0 ? static_cast<std::size_t>(n) : 0);
            }
            text += '\r';
            console.Write(text);
        }

        bool waited = false;
        while (!(keyPressed = console.KeyPressed()) &&
               (OutputHoldsWait(devices) || InputHoldsWait(devices))) {
            waited = true;
        }
        waitEnd = TickCount();

        if (settings.autoQuality) {
            if (!waited) {
                ++q;
            } else if (q > 0) {
                --q;
            }
            if (q > 32) code.SetRenderFlags(code.renderFlags() & ~kHighQuality);
            if (q == 0) code.SetRenderFlags(code.renderFlags() | kHighQuality);
        }

        code.Run(length);
        samplesDone += length;
        for (RunPort* port : devices.outputs) port->Service();
        if (first) {
            StartPorts(devices.inputs, code, console);
            first = false;
        }
        if (withClocks) {
            float in = static_cast<float>(devices.primaryInput->GetPosition());
            float out = static_cast<float>(devices.primaryOutput->GetPosition());
            float d = in - out;
            if (std::fabs(d) > 0.05f) {
                code.SkipTo(static_cast<std::int32_t>(
                    RoundEven(code.samplesRun() + std::nearbyint(d * code.sampleRate() * 0.3))));
                devices.primaryOutput->SetPosition(out + d * 0.3f);
            }
        }
    }
    if (keyPressed) console.ReadKey();
    for (RunPort* port : devices.inputs) port->Close();
    for (RunPort* port : devices.outputs) port->Close();
    return samplesDone;
}

}  // namespace vard
