// vard: compiles a Tarvian source and runs it. The one place that names the
// process's console and environment, and that turns a fatal error into its
// message line.
#include <string>
#include <vector>

#include "common/platform/console.h"
#include "common/platform/files.h"
#include "common/platform/runtime_stop.h"
#include "vard/base/diagnostics.h"
#include "vard/driver/command_line.h"
#include "vard/driver/environment.h"
#include "vard/driver/pipeline_p.h"

int main(int argc, char** argv) {
    using namespace vard;
    common::Console& console = common::TheConsole();
    console.WriteLine(std::string(kProgramName) + " " + kVersion);

    MacroTable macros(kMacroTableDelta);
    Settings settings;
    ReadSettings(SettingsFileName(common::ProgramPath()), settings);

    std::vector<std::string> arguments(argv + 1, argv + argc);
    if (!ParseCommandLine(arguments, settings, macros)) {
        console.WriteError(UsageText());
        return common::kExitUsage;
    }
    try {
        return RunPipeline(settings, macros, ReadEnvironment(), console) ? 0 : common::kExitFailure;
    } catch (const FatalError& error) {
        WriteFatalError(console, error);
        return common::kExitFailure;
    }
}
