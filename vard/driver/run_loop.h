// The run: prepares the compiled program once, then block after block
// generates its code, waits for the sound devices, runs it and keeps the
// program's clock with the recording clock, until a key is pressed or the
// requested length has been computed.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "vard/base/settings.h"
#include "vard/compiler/symbol_table.h"
#include "vard/driver/console_pacing.h"

namespace common {
class Console;
}  // namespace common

namespace vard {

class CodeBuffer;

// What the loop asks of one sound device port.
class RunPort {
  public:
    virtual ~RunPort() = default;
    virtual bool IsOpen() const = 0;
    // False when the device did not start; Status() then tells why.
    virtual bool Start() = 0;
    virtual bool IsBufferReady() = 0;
    // True while an input port still has data to drain.
    virtual bool Service() = 0;
    virtual double GetPosition() = 0;  // seconds
    virtual void SetPosition(double seconds) = 0;
    virtual double GetRate() = 0;
    virtual void Close() = 0;
    virtual int Status() const = 0;
    // The sound system stopped the device by itself: the run cannot go on.
    virtual bool Lost() { return false; }
    virtual std::string Name() const { return {}; }
};

struct RunDevices {
    std::vector<RunPort*> inputs;
    std::vector<RunPort*> outputs;
    RunPort* primaryInput = nullptr;
    RunPort* primaryOutput = nullptr;
    // Set by the run when a device was lost and ended it.
    RunPort* lost = nullptr;
};

struct RunOptions {
    // Length of the song in seconds, negative without a song (-e alone ends
    // two seconds after it, or after the start without one).
    double songSeconds = -1.0;
    // How often the progress line is written and a key is looked for; every
    // block unless the caller paces them.
    ConsolePacing pacing;
    // The clock of the load figure and the pacing; the process clock when empty.
    TickClock clock;
};

// Runs the program until a key is pressed, or with -e until the requested
// number of samples has been computed, or until a device is lost ("Sound
// device stopped: <name>"). Returns the number of samples run. A block
// whose program cannot be generated ends the run early, with the engine's
// error (negative) in the code buffer's error word.
std::int64_t RunLoop(CodeBuffer& code, Settings& settings, SymbolTable& symbols,
                     RunDevices& devices, common::Console& console, const RunOptions& options = {});

// The sample count -e asks for at a rate: round(seconds × rate); -e alone,
// two seconds after the song (after the start without one). -1 when the run
// ends only on a key.
std::int64_t EndSampleCount(const Settings& settings, double sampleRate, double songSeconds);

// The sample -t starts at: round(rate × seconds) at the program's rate, held
// within the range of the sample counter.
std::int32_t StartSample(float startTime, double sampleRate);

}  // namespace vard
