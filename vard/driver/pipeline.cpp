// The compilation pipeline: source file, flat file, compilation, run and
// clean-up, strictly in this order. The only place that knows the order of
// the stages.
#include "vard/driver/pipeline.h"

#include <cstdio>
#include <memory>
#include <string>
#include <utility>

#include "common/platform/console.h"
#include "vard/compiler/compiler.h"
#include "vard/driver/diagnostics.h"
#include "vard/driver/run_loop.h"
#include "vard/engine/code_buffer.h"
#include "vard/preprocess/preprocessor.h"
#include "vard/preprocess/source_reader.h"

namespace vard {
namespace {

constexpr const char* kFlatFileName = "VARD.I";

struct FileCloser {
    void operator()(std::FILE* f) const {
        if (f != nullptr) std::fclose(f);
    }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

// Steps from the memory pool to "Done.": compile the flat file, run the
// program, release everything in order.
void RunFlatFile(Settings& settings, File flat, File source) {
    Console& console = TheConsole();

    BackendKind backend;
    std::string problem;
    if (!ChooseBackend(backend, &problem)) {
        console.WriteLine(problem);
        return;
    }

    auto pool = std::make_unique<BlockPool>();
    pool->InitPool(4096);

    std::fseek(flat.get(), 0, SEEK_SET);
    console.WriteLine("Compiling...");
    std::unique_ptr<SourceReader> reader = SourceReader::Init(flat.release());
    if (!reader) FatalError(kCouldNotOpenFile, std::string(kFlatFileName));

    SymbolTable symbols(kSymbolTableDelta);
    KeywordTable keywords(kKeywordTableDelta);
    FillKeywordTable(keywords);

    auto code = std::make_unique<CodeBuffer>(*pool, backend);
    VoiceBlocks voiceBlocks;
    voiceBlocks.reserve(64);

    // The sound devices and the song arrive with their own subsystems; until
    // then there are no devices and no song, so every midivoice body is
    // skipped.
    RunDevices devices;
    DeviceCounts deviceCounts;
    MidiUsage usage;

    {
        Compiler compiler(CompileTables{*reader, *code, settings, symbols, keywords, usage,
                                        voiceBlocks, deviceCounts});
        compiler.CompileProgram();
    }
    console.EndLine();

    reader.reset();
    source.reset();

    console.WriteLine("Executing ...");
    RunLoop(*code, settings, symbols, devices, console);

    code.reset();  // every node, and with them the output files
    pool.reset();
    symbols.Done();
    keywords.Done();
    console.EndLine();  // below the progress line
    console.WriteLine("Done.");
}

}  // namespace

void RunPipeline(Settings& settings, MacroTable& macros) {
    Console& console = TheConsole();

    File source(std::fopen(settings.sourceFileName.c_str(), "rb"));
    if (!source) FatalError(kCouldNotOpenFile, settings.sourceFileName);

    console.WriteLine("Preprocessing file " + settings.sourceFileName);

    File flat(std::fopen(kFlatFileName, "w+b"));
    if (!flat) FatalError(kCouldNotCreateFile, std::string(kFlatFileName));

    // preprocess: after an error the run ends here; the flat file keeps what
    // was written before it.
    if (!Preprocess(source.get(), flat.get(), settings, macros)) return;

    // Everything from here on reads the flat file.
    RunFlatFile(settings, std::move(flat), std::move(source));
}

}  // namespace vard
