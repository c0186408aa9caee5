// Runs the built programs the way a user does: from a shell, in a folder of
// the test's choosing, with standard input that never has a key, and what
// they print kept for the test to read.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/files.h"
#include "tests/support/scratch_dir.h"

namespace vard::test {

namespace fs = std::filesystem;

enum class Program { kVard, kKorvel };

inline std::string ProgramPath(Program program) {
    return program == Program::kVard ? VARD_BINARY_DIR "/vard/driver/vard"
                                     : VARD_BINARY_DIR "/korvel/korvel";
}

struct RunOptions {
    fs::path dir{};                    // where the program runs; empty: the current folder
    std::string environment{};         // "NAME=value ..." set for the program
    std::string input = "</dev/null";  // the redirection of standard input
    std::string shellPrefix{};         // shell commands before the program, e.g. "ulimit -f 8 &&"
    bool separateStreams = false;      // keep standard error apart from standard output
};

struct RunResult {
    int status = -1;  // exit status; -1 when the program did not exit
    std::string out;  // standard output, with standard error unless kept apart
    std::string err;  // standard error when kept apart
};

// Runs the executable with arguments, which the shell splits and may
// redirect.
inline RunResult RunBinary(const std::string& binary, const std::string& arguments,
                           const RunOptions& options = {}) {
    RunResult result;
    std::string errorFile;
    std::string command;
    if (!options.dir.empty()) command += "cd '" + options.dir.string() + "' && ";
    command += options.shellPrefix + " " + options.environment + " '" + binary + "' " + arguments +
               " " + options.input;
    if (options.separateStreams) {
        char pattern[] = "/tmp/vard_test_err_XXXXXX";
        const int fd = mkstemp(pattern);
        if (fd < 0) return result;
        close(fd);
        errorFile = pattern;
        command += " 2> '" + errorFile + "'";
    } else {
        command += " 2>&1";
    }
    if (std::FILE* pipe = popen(command.c_str(), "r")) {
        char buffer[4096];
        for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;)
            result.out.append(buffer, n);
        const int status = pclose(pipe);
        result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    if (!errorFile.empty()) {
        result.err = FileText(errorFile);
        std::remove(errorFile.c_str());
    }
    return result;
}

inline RunResult RunProgram(Program program, const std::string& arguments,
                            const RunOptions& options = {}) {
    return RunBinary(ProgramPath(program), arguments, options);
}

// A scratch folder of the running test with the programs run inside it.
class ProgramRun {
  public:
    explicit ProgramRun(const std::string& tag) : dir_(ScratchDir(tag)) {}

    const fs::path& dir() const { return dir_; }
    const std::string& console() const { return console_; }

    // Copies a file of the repository (path relative to its top) here.
    void Copy(const std::string& repositoryPath) {
        const fs::path from = fs::path(VARD_SOURCE_DIR) / repositoryPath;
        fs::copy_file(from, dir_ / from.filename(), fs::copy_options::overwrite_existing);
    }

    // environment holds further "NAME=value" settings.
    int Vard(const std::string& arguments, const std::string& backend = "interp",
             const std::string& environment = "") {
        return Keep(RunProgram(
            Program::kVard, arguments,
            {.dir = dir_, .environment = "VARD_BACKEND=" + backend + " " + environment}));
    }
    int Korvel(const std::string& arguments) {
        return Keep(RunProgram(Program::kKorvel, arguments, {.dir = dir_}));
    }

    std::vector<std::uint8_t> Bytes(const std::string& name) const {
        return FileBytes(dir_ / name);
    }

  private:
    int Keep(const RunResult& result) {
        console_ = result.out;
        return result.status;
    }

    fs::path dir_;
    std::string console_;
};

// The backends a run can choose here.
inline std::vector<std::string> RunBackends() {
    return {"interp", "native"};
}

}  // namespace vard::test
