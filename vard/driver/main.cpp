// vard: compiles a Tarvian source and runs it. The one place that names the
// process's console and environment, that turns a fatal error or a run-time
// stop into its message line and decides the exit status.
#include <string>
#include <vector>

#include "common/platform/console.h"
#include "common/platform/files.h"
#include "common/platform/runtime_stop.h"
#include "vard/audio/audio_driver.h"
#include "vard/base/diagnostics.h"
#include "vard/driver/command_line.h"
#include "vard/driver/device_ports.h"
#include "vard/driver/environment.h"
#include "vard/driver/install_paths.h"
#include "vard/driver/live_options.h"
#include "vard/driver/pipeline_p.h"
#include "vard/midi/midi_ports.h"

namespace {

// The arguments are taken by value because the whole-word options are erased from them. The return
// value is the exit status, and a FatalError or RuntimeStop passes up to main.
int Run(std::vector<std::string> arguments, common::Console& console) {
    using namespace vard;
    common::IgnoreFileSizeSignal();
    // The banner comes before anything else, so kShowVersion below needs to write nothing more.
    console.WriteLine(std::string(kProgramName) + " " + kVersion);

    MacroTable macros(kMacroTableDelta);
    Settings settings;
    EnvironmentOptions environment = ReadEnvironment();
    const std::string programPath = common::ProgramPath();
    // The settings file fills settings before ParseCommandLine gets the same object, so the
    // command line is applied after the file.
    ReadSettings(ChooseSettingsFile(programPath, environment.user, common::IsRegularFile),
                 settings);
    // This must be set before environment.paths is handed to ParseCommandLine.
    environment.paths.installedInclude = InstalledIncludeFolder(programPath, common::IsDirectory);
    // Our own whole-word options, taken out before the table of options.
    WholeWordOptions words;
    TakeWholeWordOptions(arguments, words, settings);
    // A listing ends the run with status 0 before the command line is parsed. When both are given,
    // only the devices are listed.
    if (words.listDevices) {
        std::unique_ptr<AudioDriver> driver = MakeAudioDriver(environment.audio);
        console.Write(DeviceListText(*driver, settings.defaultOutDevice, settings.defaultInDevice));
        return 0;
    }
    if (words.listMidiPorts) {
        const std::vector<std::string> ports = ListMidiInputPorts();
        console.WriteLine("MIDI inputs (--midi-in=<number or part of the name>):");
        if (ports.empty()) console.WriteLine("  none");
        // Ports are numbered from 1, so the first one shows as "  1  <name>".
        for (std::size_t i = 0; i < ports.size(); ++i)
            console.WriteLine("  " + std::to_string(i + 1) + "  " + ports[i]);
        return 0;
    }
    const CommandLine commandLine =
        ParseCommandLine(arguments, settings, macros, environment.paths);
    switch (commandLine.action) {
        case CommandAction::kShowUsage:
            console.Write(UsageText());
            return 0;
        case CommandAction::kShowVersion:
            return 0;
        case CommandAction::kRefuse:
            // An empty error only shows the usage text, which goes to the error stream, and the
            // status is kExitUsage.
            if (!commandLine.error.empty()) console.WriteErrorLine(commandLine.error);
            console.WriteError(UsageText());
            return common::kExitUsage;
        case CommandAction::kRun:
            break;
    }
    return RunPipeline(settings, macros, environment, console) ? 0 : common::kExitFailure;
}

}  // namespace

int main(int argc, char** argv) {
    common::Console& console = common::TheConsole();
    try {
        // The vector starts at argv + 1, which leaves out the program name.
        return Run(std::vector<std::string>(argv + 1, argv + argc), console);
    } catch (const vard::FatalError& error) {
        vard::WriteFatalError(console, error);
        return common::kExitFailure;
    } catch (const common::RuntimeStop& stop) {
        console.WriteErrorLine("Runtime error " + std::to_string(stop.code()));
        // The stop's code becomes the process exit status.
        return stop.code();
    }
}
