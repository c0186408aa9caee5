// Runs a flat program the way the driver does, without sound devices: in a
// folder of its own that holds the files the program may read, compiled,
// prepared and run for a few short blocks on one backend, its output files
// closed and collected. The compiler and MIDI player fuzz targets run each
// input on every backend and compare what the runs wrote.
#pragma once

#include <cstdint>
#include <map>
#include <string>

#include "vard/engine/backend/emitter.h"

namespace vard::fuzz {

// Name and bytes of each file a run finds in its folder before it starts.
using FileSet = std::map<std::string, std::string>;

struct BackendRun {
    bool completed = false;  // compiled, prepared and every block run
    std::string stop;        // what ended it otherwise
    FileSet outputs;         // the files the run left beside its inputs
};

// A short tone as a 16-bit mono WAV, and a song of a few notes on channel 1:
// what a fuzzed program finds to read.
std::string ToneWav();
std::string SmallSong();

// Runs flat, the text the preprocessor made, in folder (created when
// missing, emptied first) holding inputs. songName, when not empty, is read
// before compiling, as the command line's song is.
BackendRun RunOnBackend(const std::string& flat, const std::string& folder, BackendKind backend,
                        const FileSet& inputs, const std::string& songName);

// Runs flat on every backend this build has and aborts when two completed
// runs wrote different files.
void RunOnEveryBackend(const std::string& flat, const FileSet& inputs, const std::string& songName);

// Whether every text between two quotes of flat is a plain file name here
// (no '/'): quoted texts name the files a program reads and writes, and a
// fuzzed program must not write outside its folder.
bool NamesOnlyLocalFiles(const std::string& flat);

}  // namespace vard::fuzz
