// The run loop: one cycle per block, built from the progress line, the
// quality counter and the clock sync. Without sound devices it never waits:
// it computes block after block, which is what rendering to files wants.
#include "vard/driver/run_loop.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <string>

#include "common/platform/console.h"
#include "vard/base/diagnostics.h"
#include "vard/driver/clock_sync.h"
#include "vard/driver/progress_line.h"
#include "vard/driver/quality_counter.h"
#include "vard/driver/rounding.h"
#include "vard/engine/code_buffer.h"
#include "vard/engine/sound_writer.h"

namespace vard {
namespace {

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

RunPort* LostPort(const RunDevices& devices) {
    for (const std::vector<RunPort*>* list : {&devices.outputs, &devices.inputs})
        for (RunPort* port : *list)
            if (port->IsOpen() && port->Lost()) return port;
    return nullptr;
}

// A port that was never opened answers false with status 0 and is passed
// over; an open one that does not start is reported, and the run goes on.
void StartPorts(const std::vector<RunPort*>& ports, CodeBuffer& code, common::Console& console) {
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
        // Without a song there is no last event: the run ends two seconds
        // after its start.
        return RoundEven((std::max(songSeconds, 0.0) + 2.0) * sampleRate, 0, INT64_MAX);
    }
    return RoundEven(settings.endSeconds * sampleRate, 0, INT64_MAX);
}

std::int32_t StartSample(float startTime, double sampleRate) {
    return static_cast<std::int32_t>(RoundEven(sampleRate * startTime));
}

std::int64_t RunLoop(CodeBuffer& code, Settings& settings, SymbolTable& symbols,
                     RunDevices& devices, common::Console& console, const RunOptions& options) {
    CheckForwards(symbols);
    if (devices.primaryOutput != nullptr) settings.sampleRate = devices.primaryOutput->GetRate();
    QualityCounter quality;

    int status = code.Prepare(settings.blockLength, static_cast<float>(settings.sampleRate),
                              settings.renderFlags);
    if (!CheckEngineStatus(status, console)) throw EngineFailure(code.error());

    code.SkipTo(StartSample(settings.startTime, settings.sampleRate));
    StartPorts(devices.outputs, code, console);

    std::int64_t endSamples = EndSampleCount(settings, settings.sampleRate, options.songSeconds);
    // The song's end is a point of the song: a start skipped with -t is part
    // of the way there.
    if (settings.endAfterSong && options.songSeconds >= 0 && endSamples > 0)
        endSamples = std::max<std::int64_t>(0, endSamples - code.samplesRun());

    const TickClock clock = options.clock ? options.clock : TickClock(SteadyTicks);
    KeyWatch keys(console, clock, options.pacing.keyTestMs);
    ProgressDisplay progress(console, clock, options.pacing.progressLineMs);
    const bool display = settings.displayMode != kDisplayKaraoke;
    ProgressFigures figures;
    figures.withInput = devices.primaryInput != nullptr;
    // Without an output device only the input clock is shown.
    figures.withOutput = figures.withInput && devices.primaryOutput != nullptr;
    figures.endSamples = endSamples;
    // The figures of the moment, for the line of a block or the last line.
    auto takeFigures = [&](std::int64_t samplesDone) {
        figures.quality = quality.value();
        if (figures.withInput) figures.inputSeconds = devices.primaryInput->GetPosition();
        if (figures.withOutput) figures.outputSeconds = devices.primaryOutput->GetPosition();
        if (figures.withInput) figures.programSeconds = code.samplesRun() / code.sampleRate();
        figures.samplesDone = samplesDone;
    };

    std::int64_t samplesDone = 0;
    bool first = true;
    bool keyPressed = false;
    std::uint32_t cycleStart = clock();
    std::uint32_t waitEnd = cycleStart;

    while (!keyPressed && (endSamples < 0 || samplesDone < endSamples)) {
        std::int32_t length = code.configuredBlockLength();
        if (endSamples >= 0 && endSamples - samplesDone < length)
            length = static_cast<std::int32_t>(endSamples - samplesDone);

        status = code.BeginBlock(length);
        if (!CheckEngineStatus(status, console)) {
            // A block that cannot be generated ends the run: every later one
            // would fail the same way, and the run would write nothing.
            code.SetError(status);
            throw EngineFailure(code.error());
        }
        const std::uint32_t previousCycleStart = cycleStart;
        cycleStart = clock();
        figures.load = 1.0 - static_cast<double>(waitEnd - previousCycleStart) /
                                 (static_cast<double>(cycleStart - previousCycleStart) + 1.0);
        figures.codeSize = code.CodeOffset();
        if (display && progress.Due()) {
            takeFigures(samplesDone);
            progress.Write(figures);
        }

        bool waited = false;
        RunPort* lost = nullptr;
        while (!(keyPressed = keys.Pressed()) &&
               (OutputHoldsWait(devices) || InputHoldsWait(devices))) {
            waited = true;
            // A device that will never finish a buffer again would hold the
            // wait for ever.
            if ((lost = LostPort(devices)) != nullptr) break;
        }
        if (lost != nullptr) {
            console.EndLine();
            console.WriteErrorLine("Sound device stopped: " + lost->Name());
            devices.lost = lost;
            break;
        }
        waitEnd = clock();

        if (settings.autoQuality) {
            const std::uint16_t flags = code.renderFlags();
            const std::uint16_t next = quality.AfterBlock(waited, flags);
            if (next != flags) code.SetRenderFlags(next);
        }

        code.Run(length);
        samplesDone += length;
        for (RunPort* port : devices.outputs) port->Service();
        // A file that cannot take more ends the run; the driver names it.
        if (SoundWriter::FirstFailed() != nullptr) break;
        if (first) {
            StartPorts(devices.inputs, code, console);
            first = false;
        }
        if (figures.withOutput) {
            // The recording clock first: it is the one the other follows.
            const double in = devices.primaryInput->GetPosition();
            const double out = devices.primaryOutput->GetPosition();
            const ClockCorrection c = SyncClocks(in, out, code.samplesRun(), code.sampleRate());
            if (c.needed) {
                code.SkipTo(c.skipTo);
                devices.primaryOutput->SetPosition(c.outputSeconds);
            }
        }
    }
    if (display) {
        takeFigures(samplesDone);
        progress.Finish(figures);
    }
    if (keyPressed) console.ReadKey();
    for (RunPort* port : devices.inputs) port->Close();
    for (RunPort* port : devices.outputs) port->Close();
    return samplesDone;
}

}  // namespace vard
