// The compilation pipeline: source file, flat file, compilation, run and
// clean-up, strictly in this order. The only place that knows the order of
// the stages.
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <memory>
#include <string>
#include <utility>

#include "common/platform/console.h"
#include "common/platform/run_files.h"
#include "vard/audio/simulated_driver.h"
#include "vard/base/diagnostics.h"
#include "vard/compiler/compiler.h"
#include "vard/driver/device_ports.h"
#include "vard/driver/environment.h"
#include "vard/driver/level_report.h"
#include "vard/driver/pipeline_p.h"
#include "vard/driver/run_loop.h"
#include "vard/engine/code_buffer.h"
#include "vard/engine/sink_nodes.h"
#include "vard/engine/sound_writer.h"
#include "vard/midi/live_input.h"
#include "vard/midi/midi_player.h"
#include "vard/midi/midi_ports.h"
#include "vard/midi/song_info.h"
#include "vard/preprocess/line_map.h"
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
    // keepUsage: a live input may play anything, so the song does not narrow
    // the blocks compiled.
    SongFileReader(std::unique_ptr<MidiSong>& song, MidiUsage& usage, common::Console& console,
                   bool keepUsage)
        : song_(song), usage_(usage), console_(console), keepUsage_(keepUsage) {}
    void ReadSong(const std::string& name) override {
        song_ = ReadSongFile(name, console_);
        if (!keepUsage_) usage_ = VoiceUsage(song_->usage);
    }

    static std::unique_ptr<MidiSong> ReadSongFile(const std::string& name,
                                                  common::Console& console) {
        if (common::TheRunFiles().IsOutput(name)) throw FatalError(kFileReadAndWritten, name);
        common::TheRunFiles().AddInput(name);
        auto song = std::make_unique<MidiSong>();
        const MidiReadResult result = ReadMidiFile(name, *song, console);
        if (result != MidiReadResult::kOk) throw FatalError(MidiReadMessageId(result), name);
        return song;
    }

  private:
    std::unique_ptr<MidiSong>& song_;
    MidiUsage& usage_;
    common::Console& console_;
    bool keepUsage_;
};

// The live input --midi-in asks for: the simulated one of VARD_MIDI_IN on the
// simulated card's clock, or a port through RtMidi. nullptr after a message
// when it cannot be had.
std::unique_ptr<LiveMidiInput> OpenLiveInput(const Settings& settings,
                                             const EnvironmentOptions& environment,
                                             AudioDevices& audio, common::Console& console) {
    if (!environment.midiInFile.empty()) {
        AudioDevices* devices = &audio;
        auto clock = [devices] {
            auto* sim = dynamic_cast<SimulatedDriver*>(devices->driver.get());
            return sim != nullptr ? static_cast<double>(sim->Now()) / 1e9 : 0.0;
        };
        return std::make_unique<SimulatedMidiInput>(
            SongFileReader::ReadSongFile(environment.midiInFile, console), clock);
    }
    std::unique_ptr<LiveMidiInput> input;
    std::string opened;
    switch (OpenMidiInput(settings.midiInPort, input, opened)) {
        case MidiOpenResult::kOk:
            console.WriteLine("MIDI input: " + opened);
            return input;
        case MidiOpenResult::kNoSuchPort:
            console.WriteErrorLine("No MIDI input port " + settings.midiInPort +
                                   " (see --midi-ports)");
            break;
        case MidiOpenResult::kCannotOpen:
            console.WriteErrorLine("Cannot open a MIDI input (is a JACK server or ALSA running?)");
            break;
        case MidiOpenResult::kNotBuilt:
            console.WriteErrorLine("This vard was built without MIDI input");
            break;
    }
    return nullptr;
}

MidiUsage EveryVoice() {
    MidiUsage usage;
    usage.channels.fill(0xFF);
    usage.programs.fill(0xFF);
    usage.keys.fill(0xFF);
    return usage;
}

// The flat file of this run: written under a private name in the current
// folder and published as VARD.I by a rename once the preprocessor is done,
// so that VARD.I is always one whole run's flat file and a link or pipe
// planted under that name is replaced, never followed. Removed unless
// published.
class PrivateFlatFile {
  public:
    PrivateFlatFile() {
        char name[] = "VARD.I.XXXXXX";
        const int fd = mkstemp(name);
        if (fd < 0) return;
        file_.reset(fdopen(fd, "w+b"));
        if (!file_) {
            close(fd);
            unlink(name);
            return;
        }
        name_ = name;
    }
    ~PrivateFlatFile() {
        if (!name_.empty()) unlink(name_.c_str());
    }
    PrivateFlatFile(const PrivateFlatFile&) = delete;
    PrivateFlatFile& operator=(const PrivateFlatFile&) = delete;

    std::FILE* get() const { return file_.get(); }
    File Take() { return std::move(file_); }
    bool Publish() {
        if (std::rename(name_.c_str(), kFlatFileName) != 0) return false;
        name_.clear();
        return true;
    }

  private:
    File file_;
    std::string name_;
};

std::string WriteErrorText(const std::string& name) {
    return "Error writing file \"" + name + "\"";
}

// Where an error was found: line 0 before the reader exists, the reader's
// line while it reads, and its last line once it is gone.
class FlatFilePosition {
  public:
    void Follow(const SourceReader* reader) { reader_ = reader; }
    void Leave() {
        if (reader_ != nullptr) last_ = reader_->Line();
        reader_ = nullptr;
    }
    long Line() const { return reader_ != nullptr ? reader_->Line() : last_; }

  private:
    const SourceReader* reader_ = nullptr;
    long last_ = 0;
};

// Steps from the memory pool to "Done.": compile the flat file, run the
// program, release everything in order. The objects are declared in the
// order that lets an error unwinding through here release them as the end
// of a run does: the nodes (and with them the output files) before the
// ports they may use, the ports before the pool. False when no backend can
// be used or a file could not be written (the message has been written).
bool RunFlatFile(Settings& settings, const EnvironmentOptions& environment, const LineMap& lineMap,
                 File flat, File source, common::Console& console) {
    BackendKind backend;
    std::string problem;
    if (!ChooseBackend(environment.backend.c_str(), backend, &problem)) {
        console.WriteErrorLine(problem);
        return false;
    }

    auto pool = std::make_unique<BlockPool>();
    pool->InitPool(4096);
    // One port per sound device, listed when the first device statement
    // needs the lists.
    auto audio = std::make_unique<AudioDevices>();
    audio->pendingDriver = [choice = environment.audio] { return MakeAudioDriver(choice); };
    std::unique_ptr<LiveMidiInput> live;
    if (settings.midiIn) {
        try {
            live = OpenLiveInput(settings, environment, *audio, console);
        } catch (FatalError& error) {
            // The file VARD_MIDI_IN names has no place in the source.
            error.At(0);
            error.From("");
            throw;
        }
        if (!live) return false;
    }
    std::vector<std::unique_ptr<AudioRunPort>> runPorts;
    RunDevices devices;
    SymbolTable symbols(kSymbolTableDelta);
    KeywordTable keywords(kKeywordTableDelta);
    // Declared before the code buffer, which writes to it until it goes.
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> dump(nullptr, std::fclose);
    if (!environment.dumpCode.empty()) {
        dump.reset(std::fopen(environment.dumpCode.c_str(), "w"));
        if (!dump) throw FatalError(kCouldNotOpenFile, environment.dumpCode);
    }
    auto code = std::make_unique<CodeBuffer>(*pool, backend);
    if (dump) {
        code->SetListingSink([file = dump.get()](std::int32_t position, std::int32_t length,
                                                 const std::string& text) {
            std::fprintf(file, "; program for the block at sample %d, %d samples\n", position,
                         length);
            std::fwrite(text.data(), 1, text.size(), file);
        });
    }
    std::unique_ptr<SourceReader> reader;
    FlatFilePosition position;

    try {
        std::fseek(flat.get(), 0, SEEK_SET);
        console.WriteLine("Compiling...");
        reader = SourceReader::Init(flat.release());
        if (!reader) throw FatalError(kCouldNotOpenFile, std::string(kFlatFileName));
        position.Follow(reader.get());

        FillKeywordTable(keywords);
        VoiceBlocks voiceBlocks;
        voiceBlocks.reserve(64);

        DeviceCounts deviceCounts;
        deviceCounts.ports = audio.get();
        MidiUsage usage = live ? EveryVoice() : MidiUsage{};

        // Without -m the first midifile statement reads the song, before the
        // midivoice blocks after it are filtered.
        std::unique_ptr<MidiSong> song;
        SongFileReader songs(song, usage, console, live != nullptr);
        if (!settings.midiFileName.empty()) {
            try {
                songs.ReadSong(settings.midiFileName);
            } catch (FatalError& error) {
                // The song named on the command line has no place in the source.
                error.From("");
                throw;
            }
        }

        {
            CompileTables tables{*reader,  *code, settings,    symbols,
                                 keywords, usage, voiceBlocks, deviceCounts};
            tables.console = &console;
            Compiler compiler(tables);
            compiler.SetSongReader(&songs);
            compiler.CompileProgram();
        }
        console.EndLine();
        if (std::string warning = OutfileRateWarning(settings); !warning.empty())
            console.WriteErrorLine(warning);

        position.Leave();
        reader.reset();
        source.reset();

        // The player is the last node, so that the events it delivers at the
        // start of a block come after every other node's reset.
        RunOptions runOptions;
        runOptions.pacing = kInteractivePacing;
        if (song) runOptions.songSeconds = SongSeconds(*song);
        MidiPlayer* player = code->Make<MidiPlayer>(std::move(voiceBlocks), std::move(song),
                                                    settings.displayMode, console);
        // The playing device's clock places live messages; the run ports are
        // bound below, before the first block asks.
        RunDevices* runDevices = &devices;
        player->SetLiveInput(live.get(), [runDevices] {
            return runDevices->primaryOutput != nullptr ? runDevices->primaryOutput->GetPosition()
                                                        : std::nan("");
        });

        console.WriteLine("Executing ...");
        BindRunPorts(*audio, devices, runPorts);
        RunLoop(*code, settings, symbols, devices, console, runOptions);
        console.EndLine();  // below the progress line
        const bool clipping = (settings.renderFlags & kClipOutput) != 0;
        code->ForEachNode(
            [&](SignalNode& node) {
                if (const auto* sink = dynamic_cast<const SinkNode*>(&node))
                    console.WriteLine(
                        LevelReportLine(sink->reportName(), sink->levels(), clipping));
            },
            false);
        for (const std::string& line : TroubleReport(*audio)) console.WriteLine(line);
    } catch (FatalError& error) {
        error.At(position.Line());
        // Where the flat-file line came from in the user's files.
        error.From(lineMap.Describe(error.line()));
        throw;
    }

    // Closing writes what the files still hold, so a failure may show only
    // now; the first one is the one reported.
    std::string failed;
    const auto note = [&failed](bool ok, const std::string& name) {
        if (!ok && failed.empty()) failed = name;
    };
    if (const SoundWriter* writer = SoundWriter::FirstFailed()) note(false, writer->name());
    code->ForEachNode(
        [&](SignalNode& node) {
            if (auto* sink = dynamic_cast<OutFileNode*>(&node); sink && sink->writer())
                note(sink->writer()->Close(), sink->writer()->name());
        },
        false);
    code.reset();  // every node
    live.reset();
    runPorts.clear();
    // The ports go first: a device that writes what it plays closes its file
    // with them.
    audio->outputs.clear();
    audio->inputs.clear();
    for (auto& capture : audio->captureFiles) note(capture->Close(), capture->name());
    if (audio->driver) note(audio->driver->FailedOutput().empty(), audio->driver->FailedOutput());
    audio.reset();
    pool.reset();
    symbols.Done();
    keywords.Done();
    console.EndLine();  // below the progress line
    if (!failed.empty()) {
        console.WriteErrorLine(WriteErrorText(failed));
        return false;
    }
    console.WriteLine("Done.");
    return devices.lost == nullptr;
}

}  // namespace

bool RunPipeline(Settings& settings, MacroTable& macros, const EnvironmentOptions& environment,
                 common::Console& console) {
    File source(std::fopen(settings.sourceFileName.c_str(), "rb"));
    if (!source) throw FatalError(kCouldNotOpenFile, settings.sourceFileName).At(0);

    common::TheRunFiles().Clear();
    if (const auto file = common::IdentityOf(fileno(source.get())))
        common::TheRunFiles().AddInput(*file);
    console.WriteLine("Preprocessing file " + settings.sourceFileName);

    PrivateFlatFile flat;
    if (!flat.get()) throw FatalError(kCouldNotCreateFile, std::string(kFlatFileName)).At(0);
    if (const auto file = common::IdentityOf(fileno(flat.get())))
        common::TheRunFiles().AddInput(*file);

    // After a preprocessor error the flat file keeps what was written before
    // it; one the disk refused is not published.
    LineMap lineMap;
    try {
        Preprocess(source.get(), flat.get(), settings, macros, console, &lineMap);
    } catch (FatalError&) {
        if (std::fflush(flat.get()) == 0) flat.Publish();
        throw;
    }
    if (std::fflush(flat.get()) != 0 || std::ferror(flat.get()) != 0) {
        console.EndLine();
        console.WriteErrorLine(WriteErrorText(kFlatFileName));
        return false;
    }
    if (!flat.Publish()) throw FatalError(kCouldNotCreateFile, std::string(kFlatFileName)).At(0);

    // Everything from here on reads the flat file.
    return RunFlatFile(settings, environment, lineMap, flat.Take(), std::move(source), console);
}

}  // namespace vard
