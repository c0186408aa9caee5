// Entry point of korvel, the tracker-module converter: the one place that
// names the process's console and turns a run-time stop into its exit status.
#include <string>
#include <vector>

#include "common/platform/console.h"
#include "common/platform/files.h"
#include "common/platform/runtime_stop.h"
#include "korvel/converter_p.h"

int main(int argc, char** argv) {
    common::Console& console = common::TheConsole();
    common::IgnoreFileSizeSignal();
    try {
        return korvel::RunConverter(std::vector<std::string>(argv + 1, argv + argc), console);
    } catch (const common::RuntimeStop& stop) {
        console.WriteErrorLine("Runtime error " + std::to_string(stop.code()));
        return stop.code();
    }
}
