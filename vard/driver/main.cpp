// vard: compiles a Tarvian source and runs it. The one place that names the
// process's console and environment, that turns a fatal error or a run-time
// stop into its message line and decides the exit status.
#include <string>
#include <vector>

#include "common/platform/console.h"
#include "common/platform/files.h"
#include "common/platform/runtime_stop.h"
#include "vard/base/diagnostics.h"
#include "vard/driver/command_line.h"
#include "vard/driver/environment.h"
#include "vard/driver/pipeline_p.h"

namespace {

int Run(const std::vector<std::string>& arguments, common::Console& console) {
    using namespace vard;
    console.WriteLine(std::string(kProgramName) + " " + kVersion);

    MacroTable macros(kMacroTableDelta);
    Settings settings;
    ReadSettings(SettingsFileName(common::ProgramPath()), settings);

    const EnvironmentOptions environment = ReadEnvironment();
    const CommandLine commandLine =
        ParseCommandLine(arguments, settings, macros, environment.paths);
    switch (commandLine.action) {
        case CommandAction::kShowUsage:
            console.Write(UsageText());
            return 0;
        case CommandAction::kShowVersion:
            return 0;
        case CommandAction::kRefuse:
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
        return Run(std::vector<std::string>(argv + 1, argv + argc), console);
    } catch (const vard::FatalError& error) {
        vard::WriteFatalError(console, error);
        return common::kExitFailure;
    } catch (const common::RuntimeStop& stop) {
        console.WriteErrorLine("Runtime error " + std::to_string(stop.code()));
        return stop.code();
    }
}
