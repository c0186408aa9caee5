// The compilation pipeline: source file, flat file, compilation, run and
// clean-up, strictly in this order. The only place that knows the order of
// the stages.
#include "vard/driver/pipeline.h"

#include <cstdio>
#include <memory>

#include "common/platform/console.h"
#include "vard/driver/diagnostics.h"

namespace vard {
namespace {

constexpr const char* kFlatFileName = "VARD.I";

struct FileCloser {
    void operator()(std::FILE* f) const {
        if (f != nullptr) std::fclose(f);
    }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

}  // namespace

void RunPipeline(Settings& settings, MacroTable& macros) {
    Console& console = TheConsole();

    File source(std::fopen(settings.sourceFileName.c_str(), "rb"));
    if (!source) FatalError(kCouldNotOpenFile, settings.sourceFileName);

    console.WriteLine("Preprocessing file " + settings.sourceFileName);

    File flat(std::fopen(kFlatFileName, "w+b"));
    if (!flat) FatalError(kCouldNotCreateFile, std::string(kFlatFileName));

    // preprocess
    (void)macros;
}

}  // namespace vard
