// The compilation pipeline: source file, flat file, compilation, run and
// clean-up, strictly in this order. The only place that knows the order of
// the stages.
#include "vard/driver/pipeline.h"

#include <sys/stat.h>

#include <cstdio>
#include <memory>
#include <string>
#include <utility>

#include "common/platform/console.h"
#include "vard/compiler/compiler.h"
#include "vard/driver/device_ports.h"
#include "vard/driver/diagnostics.h"
#include "vard/driver/level_report.h"
#include "vard/driver/run_loop.h"
#include "vard/engine/code_buffer.h"
#include "vard/engine/sink_nodes.h"
#include "vard/midi/midi_player.h"
#include "vard/midi/song_info.h"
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

// Reads the song named by -m, or by the first midifile statement; a file
// that cannot be read ends the run with a message naming it.
class SongFileReader : public SongReader {
  public:
    SongFileReader(std::unique_ptr<MidiSong>& song, MidiUsage& usage)
        : song_(song), usage_(usage) {}
    void ReadSong(const std::string& name) override {
        song_ = std::make_unique<MidiSong>();
        const MidiReadResult result = ReadMidiFile(name, *song_);
        if (result != MidiReadResult::kOk) FatalError(MidiReadMessageId(result), name);
        usage_ = VoiceUsage(song_->usage);
    }

  private:
    std::unique_ptr<MidiSong>& song_;
    MidiUsage& usage_;
};

// The flat file is about to be truncated: a source that is that very file
// (the flat file of an earlier run, run again) is read from a copy instead,
// so that it is not lost before it has been read.
File SourceApartFromFlatFile(File source) {
    struct stat sourceInfo {};
    struct stat flatInfo {};
    if (fstat(fileno(source.get()), &sourceInfo) != 0 || stat(kFlatFileName, &flatInfo) != 0 ||
        sourceInfo.st_dev != flatInfo.st_dev || sourceInfo.st_ino != flatInfo.st_ino) {
        return source;
    }
    File copy(std::tmpfile());
    if (!copy) FatalError(kCouldNotCreateFile, std::string(kFlatFileName));
    char buffer[4096];
    std::size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, source.get())) > 0) {
        if (std::fwrite(buffer, 1, n, copy.get()) != n)
            FatalError(kCouldNotCreateFile, std::string(kFlatFileName));
    }
    std::rewind(copy.get());
    return copy;
}

// Steps from the memory pool to "Done.": compile the flat file, run the
// program, release everything in order. False when no backend can be used.
bool RunFlatFile(Settings& settings, File flat, File source) {
    Console& console = TheConsole();

    BackendKind backend;
    std::string problem;
    if (!ChooseBackend(backend, &problem)) {
        console.WriteErrorLine(problem);
        return false;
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

    RunDevices devices;
    DeviceCounts deviceCounts;
    // One port per sound device, listed when the first device statement
    // needs the lists.
    auto audio = std::make_unique<AudioDevices>();
    audio->pendingDriver = MakeAudioDriver;
    deviceCounts.ports = audio.get();
    MidiUsage usage;

    // Without -m the first midifile statement reads the song, before the
    // midivoice blocks after it are filtered.
    std::unique_ptr<MidiSong> song;
    SongFileReader songs(song, usage);
    if (!settings.midiFileName.empty()) songs.ReadSong(settings.midiFileName);

    {
        Compiler compiler(CompileTables{*reader, *code, settings, symbols, keywords, usage,
                                        voiceBlocks, deviceCounts});
        compiler.SetSongReader(&songs);
        compiler.CompileProgram();
    }
    console.EndLine();
    if (std::string warning = OutfileRateWarning(settings); !warning.empty())
        console.WriteErrorLine(warning);

    reader.reset();
    source.reset();

    // The player is the last node, so that the events it delivers at the
    // start of a block come after every other node's reset.
    RunOptions runOptions;
    if (song) runOptions.songSeconds = SongSeconds(*song);
    code->Make<MidiPlayer>(std::move(voiceBlocks), std::move(song), settings.displayMode, console);

    console.WriteLine("Executing ...");
    std::vector<std::unique_ptr<AudioRunPort>> runPorts;
    BindRunPorts(*audio, devices, runPorts);
    RunLoop(*code, settings, symbols, devices, console, runOptions);
    console.EndLine();  // below the progress line
    const bool clipping = (settings.renderFlags & kClipOutput) != 0;
    code->ForEachNode(
        [&](SignalNode& node) {
            if (const auto* sink = dynamic_cast<const SinkNode*>(&node))
                console.WriteLine(LevelReportLine(sink->reportName(), sink->levels(), clipping));
        },
        false);

    code.reset();  // every node, and with them the output files
    runPorts.clear();
    audio.reset();  // every port, then the capture files
    pool.reset();
    symbols.Done();
    keywords.Done();
    console.EndLine();  // below the progress line
    console.WriteLine("Done.");
    return true;
}

}  // namespace

bool RunPipeline(Settings& settings, MacroTable& macros) {
    Console& console = TheConsole();

    File source(std::fopen(settings.sourceFileName.c_str(), "rb"));
    if (!source) FatalError(kCouldNotOpenFile, settings.sourceFileName);

    console.WriteLine("Preprocessing file " + settings.sourceFileName);
    source = SourceApartFromFlatFile(std::move(source));

    File flat(std::fopen(kFlatFileName, "w+b"));
    if (!flat) FatalError(kCouldNotCreateFile, std::string(kFlatFileName));

    // preprocess: after an error the run ends here; the flat file keeps what
    // was written before it.
    if (!Preprocess(source.get(), flat.get(), settings, macros)) return false;

    // Everything from here on reads the flat file.
    return RunFlatFile(settings, std::move(flat), std::move(source));
}

}  // namespace vard
