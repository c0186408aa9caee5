// The run of one fuzzed program: the steps of the driver's pipeline from the
// flat file on, with a block length and a number of blocks small enough that
// every input runs in a moment, and a check that each kept program is the
// one that would have been written.
#include "fuzz/backend_runs.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <vector>

#include "common/platform/console.h"
#include "common/platform/files.h"
#include "common/platform/run_files.h"
#include "common/platform/runtime_stop.h"
#include "fuzz/fuzz_file.h"
#include "vard/base/diagnostics.h"
#include "vard/compiler/compiler.h"
#include "vard/engine/code_buffer.h"
#include "vard/engine/sink_nodes.h"
#include "vard/engine/sound_writer.h"
#include "vard/midi/midi_player.h"
#include "vard/midi/song_info.h"
#include "vard/preprocess/source_reader.h"

namespace vard::fuzz {
namespace {

// The block length handed to the settings and to Prepare. Every length the blocks below run with
// is at most this.
constexpr std::int32_t kBlockLength = 128;
// Two whole blocks and a shorter last one, as a run that ends with -e has.
constexpr std::int32_t kBlockLengths[] = {kBlockLength, kBlockLength, 45};

// Low byte first. For example, Le(36, 4) gives the bytes 36, 0, 0, 0, and a negative value cast to
// uint32 keeps its two's-complement low bytes.
std::string Le(std::uint32_t value, int bytes) {
    std::string out;
    for (int i = 0; i < bytes; ++i) out += static_cast<char>((value >> (8 * i)) & 0xFF);
    return out;
}

// High byte first, as MIDI headers need: Be(6, 4) gives 0, 0, 0, 6.
std::string Be(std::uint32_t value, int bytes) {
    std::string out;
    for (int i = bytes - 1; i >= 0; --i) out += static_cast<char>((value >> (8 * i)) & 0xFF);
    return out;
}

// Reads the song a midifile statement names, as the driver does.
class SongFileReader : public SongReader {
  public:
    // The references point at CompileAndRun's locals, so a song read while compiling lands where
    // the player is later made from. Those locals must outlive this reader.
    SongFileReader(std::unique_ptr<MidiSong>& song, MidiUsage& usage, common::Console& console)
        : song_(song), usage_(usage), console_(console) {}
    void ReadSong(const std::string& name) override {
        // A song already written by this run is refused. Recording it as an input lets a later
        // output of the same name be refused in turn.
        if (common::TheRunFiles().IsOutput(name)) throw FatalError(kFileReadAndWritten, name);
        common::TheRunFiles().AddInput(name);
        // The song is read into a fresh object and moved in only after a good read, so a failed
        // read leaves song_ and usage_ as they were.
        auto song = std::make_unique<MidiSong>();
        const MidiReadResult result = ReadMidiFile(name, *song, console_);
        if (result != MidiReadResult::kOk) throw FatalError(MidiReadMessageId(result), name);
        usage_ = VoiceUsage(song->usage);
        song_ = std::move(song);
    }

  private:
    std::unique_ptr<MidiSong>& song_;
    MidiUsage& usage_;
    common::Console& console_;
};

// A file that cannot be opened reads as an empty text.
std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Leaves folder holding exactly inputs.
void PrepareFolder(const std::string& folder, const FileSet& inputs) {
    // Errors are ignored through the error_code. Removing then creating leaves the folder empty
    // before each input is written.
    std::error_code error;
    std::filesystem::remove_all(folder, error);
    std::filesystem::create_directory(folder, error);
    for (const auto& [name, bytes] : inputs) common::WriteWholeFile(folder + "/" + name, bytes);
}

// Only regular files whose names are not inputs are kept, so an input the run rewrote is not
// collected. A folder that cannot be listed gives an empty set.
FileSet CollectOutputs(const std::string& folder, const FileSet& inputs) {
    FileSet outputs;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
        const std::string name = entry.path().filename().string();
        if (inputs.count(name) == 0 && entry.is_regular_file(error))
            outputs[name] = ReadFile(entry.path().string());
    }
    return outputs;
}

// Compiles and runs in the current folder; throws what stops the run.
void CompileAndRun(std::string flat, BackendKind backend, const std::string& songName,
                   common::Console& console) {
    // Declared in the order of the pipeline, so that unwinding releases the
    // nodes (and with them the output files) before the pool.
    BlockPool pool;
    pool.InitPool(4096);
    Settings settings;
    settings.blockLength = kBlockLength;
    SymbolTable symbols(kSymbolTableDelta);
    KeywordTable keywords(kKeywordTableDelta);
    CodeBuffer code(pool, backend);
    // Turns on the comparison counted by keptProgramMismatches after the blocks run.
    code.SetCheckKeptPrograms(true);
    std::unique_ptr<SourceReader> reader =
        SourceReader::Init(fmemopen(flat.data(), flat.size(), "r"));
    if (!reader) throw FatalError(kCouldNotOpenFile, std::string("flat file"));
    FillKeywordTable(keywords);
    VoiceBlocks voices;
    MidiUsage usage;
    std::unique_ptr<MidiSong> song;
    SongFileReader songs(song, usage, console);
    if (!songName.empty()) songs.ReadSong(songName);
    {
        CompileTables tables{*reader, code, settings, symbols, keywords, usage, voices, {}};
        Compiler compiler(tables);
        compiler.SetSongReader(&songs);
        compiler.CompileProgram();
    }
    CheckForwards(symbols);
    // voices and song are moved into the player, so the locals are empty from here on.
    code.Make<MidiPlayer>(std::move(voices), std::move(song), settings.displayMode, console);

    int status = code.Prepare(settings.blockLength, static_cast<float>(settings.sampleRate),
                              settings.renderFlags);
    if (!CheckEngineStatus(status, console)) throw EngineFailure(code.error());
    // Three blocks of 128, 128 and 45 frames. A writer failure is checked after each block, so the
    // run stops at the first failed block.
    for (const std::int32_t length : kBlockLengths) {
        status = code.BeginBlock(length);
        if (!CheckEngineStatus(status, console)) throw EngineFailure(status);
        code.Run(length);
        if (SoundWriter::FirstFailed() != nullptr) throw FatalError(kCouldNotCreateFile);
    }
    // abort, not a throw: RunOnBackend would catch a FatalError, but this mismatch must end the
    // process.
    if (code.keptProgramMismatches() != 0) {
        std::fprintf(stderr, "A kept program differs from the one written anew\n");
        std::abort();
    }
    // Closes each output file's writer, so its bytes are complete on disk before CollectOutputs
    // reads the folder.
    code.ForEachNode(
        [](SignalNode& node) {
            if (auto* sink = dynamic_cast<OutFileNode*>(&node); sink && sink->writer())
                sink->writer()->Close();
        },
        false);
}

}  // namespace

// 64 samples of (i % 16 - 8) * 2000, a ramp from -16000 to 14000, so the data is 128 bytes and the
// RIFF size is 36 + 128 = 164. The fmt chunk is PCM, 1 channel, 8000 Hz, 16000 bytes per second, a
// 2-byte block and 16 bits.
std::string ToneWav() {
    std::string data;
    for (int i = 0; i < 64; ++i) data += Le(static_cast<std::uint32_t>((i % 16 - 8) * 2000), 2);
    std::string wav = "RIFF" + Le(36 + static_cast<std::uint32_t>(data.size()), 4) + "WAVE";
    wav += "fmt " + Le(16, 4) + Le(1, 2) + Le(1, 2) + Le(8000, 4) + Le(16000, 4) + Le(2, 2) +
           Le(16, 2);
    return wav + "data" + Le(static_cast<std::uint32_t>(data.size()), 4) + data;
}

// One track with a program change on channel 1. It plays keys 60 to 63, each on at delta 0 with
// velocity 0x60 and off 2 ticks later, then ends the track. The header gives format 0, one track
// and 4 ticks per quarter.
std::string SmallSong() {
    std::string events;
    events += std::string("\x00\xFF\x51\x03\x01\x00\x00", 7);  // a fast tempo
    events += std::string("\x00\xC0\x00", 3);
    for (int key = 60; key < 64; ++key) {
        events += std::string("\x00\x90", 2) + static_cast<char>(key) + '\x60';
        events += std::string("\x02\x80", 2) + static_cast<char>(key) + '\x40';
    }
    events += std::string("\x00\xFF\x2F\x00", 4);
    return "MThd" + Be(6, 4) + Be(0, 2) + Be(1, 2) + Be(4, 2) + "MTrk" +
           Be(static_cast<std::uint32_t>(events.size()), 4) + events;
}

// Looks for a '/' from the first quote up to the last. For example, with "a/b" the first quote is
// at 0, the slash at 2 and the last quote at 4, so the text is refused. A text without quotes
// passes, because both searches give npos.
bool NamesOnlyLocalFiles(const std::string& flat) {
    const std::size_t slash = flat.find('/', flat.find('"'));
    return slash == std::string::npos || slash > flat.find_last_of('"');
}

// Runs inside folder so that the program's relative names resolve there. The run-file table is
// cleared, so identities of the last run refuse nothing. Only FatalError and RuntimeStop become a
// stop text; the run returns to the fuzz folder before its outputs are collected.
BackendRun RunOnBackend(const std::string& flat, const std::string& folder, BackendKind backend,
                        const FileSet& inputs, const std::string& songName) {
    BackendRun run;
    PrepareFolder(folder, inputs);
    if (chdir(folder.c_str()) != 0) std::abort();
    common::TheRunFiles().Clear();
    common::CaptureConsole console;
    try {
        CompileAndRun(flat, backend, songName, console);
        run.completed = true;
    } catch (const FatalError& error) {
        run.stop = error.Report();
    } catch (const common::RuntimeStop& stop) {
        run.stop = "run-time stop " + std::to_string(stop.code());
    }
    if (chdir(FuzzFolder().c_str()) != 0) std::abort();
    run.outputs = CollectOutputs(folder, inputs);
    return run;
}

void RunOnEveryBackend(const std::string& flat, const FileSet& inputs,
                       const std::string& songName) {
    // The interpreter always runs; the native backend runs only when this build has it.
    std::vector<BackendKind> backends{BackendKind::Interp};
    if (NativeBackendAvailable()) backends.push_back(BackendKind::Native);
    std::vector<BackendRun> runs;
    for (const BackendKind backend : backends) {
        const std::string folder =
            FuzzFolder() + (backend == BackendKind::Native ? "/native" : "/interp");
        runs.push_back(RunOnBackend(flat, folder, backend, inputs, songName));
    }
    // Each run is compared with the first, and only when both completed, so a stopped run is never
    // compared. With a single backend nothing is compared.
    for (std::size_t i = 1; i < runs.size(); ++i) {
        if (!runs[0].completed || !runs[i].completed) continue;
        if (runs[i].outputs != runs[0].outputs) {
            std::fprintf(stderr, "The backends wrote different files\n");
            std::abort();
        }
    }
}

}  // namespace vard::fuzz
