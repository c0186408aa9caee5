// vard: compiles a Tarvian source and runs it. The one place that names the
// process's console and environment, and that turns a fatal error into its
// message line.
#include <string>
#include <vector>

#include "common/containers/runtime_stop.h"
#include "common/platform/console.h"
#include "common/platform/files.h"
#include "vard/driver/command_line.h"
#include "vard/driver/diagnostics.h"
#include "vard/driver/environment.h"
#include "vard/driver/pipeline.h"

int main(int argc, char** argv) {
    using namespace vard;
    Console& console = TheConsole();
    console.WriteLine(std::string(kProgramName) + " " + kVersion);

    MacroTable macros(kMacroTableDelta);
    Settings settings;
    ReadSettings(SettingsFileName(ProgramPath()), settings);

    std::vector<std::string> arguments(argv + 1, argv + argc);
    if (!ParseCommandLine(arguments, settings, macros)) {
        console.WriteError(UsageText());
        return kExitUsage;
    }
    try {
        return RunPipeline(settings, macros, ReadEnvironment(), console) ? 0 : kExitFailure;
    } catch (const FatalError& error) {
        WriteFatalError(console, error);
        return kExitFailure;
    }
}
