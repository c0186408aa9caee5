// The built vard program: usage text, quality error, missing source, the
// settings file read from beside the program, and how a run is ended.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/program_run.h"

namespace {

namespace fs = std::filesystem;
using vard::test::ScratchDir;

struct Result {
    std::string output;
    int status;
};

// Runs program in dir, where the files it writes land.
Result RunProgram(const fs::path& dir, const std::string& program, const std::string& args,
                  const std::string& input = "</dev/null") {
    const vard::test::RunResult r =
        vard::test::RunBinary(program, args, {.dir = dir, .input = input});
    return {r.out, r.status};
}

const std::string kVard = VARD_BINARY_DIR "/vard/driver/vard";

const std::string kUsage =
    "\nUSAGE:  VARD [options] filename [options]\n\n"
    "-i<dirlist>     Include directories (set VARD_INCLUDE)\n"
    "-s<dirlist>     Sample directories (set VARD_SAMPLES)\n"
    "-m<midifile>    Designate midi file\n"
    "-t<time>        Start song at <time> seconds\n"
    "-noclip         Turn clipping off\n"
    "-karaoke        Set karioke mode\n"
    "-q<quality>     Set quality level (0-1)\n"
    "-l<# bytes>     Set buffer size\n"
    "-d<id>          Define <ident>\n"
    "-d<id>=<value>  Define <ident> to <value>\n";

TEST(VardCommand, UsageQualityErrorAndMissingSource) {
    struct Case {
        const char* args;
        std::string expectedStart;
        int status;
    };
    const Case cases[] = {
        {"", "VARD 0.92\n" + kUsage, 2},
        {"-z prog.tvn", "VARD 0.92\nError: Invalid command line option \"-z\"\n" + kUsage, 2},
        {"-q2 prog.tvn", "VARD 0.92\nError: Quality level invalid\n" + kUsage, 2},
        {"missing.tvn", "VARD 0.92\nCould not open file \"missing.tvn\" at line 0\n", 1},
    };
    const fs::path dir = ScratchDir();
    for (const Case& c : cases) {
        Result r = RunProgram(dir, kVard, c.args);
        EXPECT_EQ(r.status, c.status) << c.args;
        EXPECT_EQ(r.output.substr(0, c.expectedStart.size()), c.expectedStart) << c.args;
    }
    EXPECT_EQ(RunProgram(dir, kVard, "missing.tvn").output,
              "VARD 0.92\nCould not open file \"missing.tvn\" at line 0\n");
}

TEST(VardCommand, SettingsFileBesideTheProgram) {
    // A copy of the program in a folder of its own, with its settings file:
    // the include path it names is searched unless -i replaces it.
    const fs::path work = ScratchDir();
    const fs::path dir = work / "bin";
    fs::create_directories(dir / "inc");
    fs::copy_file(kVard, dir / "vard", fs::copy_options::overwrite_existing);
    std::ofstream(dir / "vard.INI") << "[Paths]\nInclude=" << (dir / "inc").string() << "\n";
    std::ofstream(dir / "inc" / "only_here.tvh") << "included_text\n";
    std::ofstream(work / "uses_include.tvn") << "#include only_here.tvh\n";
    RunProgram(work, (dir / "vard").string(), "uses_include.tvn");
    EXPECT_NE(vard::test::FileText(work / "VARD.I").find("included_text"), std::string::npos);

    RunProgram(work, (dir / "vard").string(), "-i/nowhere uses_include.tvn");
    EXPECT_EQ(vard::test::FileText(work / "VARD.I").find("included_text"), std::string::npos);
}

TEST(VardCommand, ClosedStandardInputIsNoKeyAndTouchesNoFile) {
    // With standard input closed, the first file opened would get its number;
    // the key test must not read from it.
    const fs::path dir = ScratchDir();
    std::ofstream(dir / "closed_in.tvn")
        << "{\n    forward x\n    x = comp(x > 0.5, x - 1, x + 0.01)\n"
           "    outfile(\"closed_in.raw\", 8000, 2, 1, x)\n}\n";
    RunProgram(dir, kVard, "-e0.25 closed_in.tvn");
    const std::string reference = vard::test::FileText(dir / "closed_in.raw");
    ASSERT_EQ(reference.size(), 4000u);
    Result r = RunProgram(dir, kVard, "-e0.25 closed_in.tvn", "<&-");
    EXPECT_EQ(r.status, 0);
    EXPECT_NE(r.output.find("Done."), std::string::npos);
    EXPECT_EQ(vard::test::FileText(dir / "closed_in.raw"), reference);
}

TEST(VardCommand, FlatFileRunAgainAsTheSource) {
    // The flat file is rewritten by every run; named as the source it must be
    // read before it is rewritten.
    const fs::path dir = ScratchDir();
    const std::string program = "{\n    outfile(\"again.raw\", 8000, 1, 1, 0.5)\n}\n";
    std::ofstream(dir / "VARD.I") << program;
    Result r = RunProgram(dir, kVard, "-e0.01 VARD.I");
    EXPECT_EQ(r.status, 0);
    EXPECT_NE(r.output.find("Done."), std::string::npos) << r.output;
    EXPECT_EQ(vard::test::FileText(dir / "again.raw").size(), 80u);
    EXPECT_NE(vard::test::FileText(dir / "VARD.I").find("outfile(\"again.raw\""),
              std::string::npos);
}

// Starts vard on a program that runs until it is stopped, waits until it
// runs, does what stop does, and answers the exit status (-1 when killed by
// a signal) and everything the program wrote.
template <typename Stop>
Result RunUntilStopped(const fs::path& dir, Stop stop) {
    std::ofstream(dir / "endless.tvn") << "{\n    outfile(\"endless.raw\", 8000, 1, 1, 0.5)\n}\n";
    int in[2], out[2];
    if (pipe(in) != 0 || pipe(out) != 0) return {{}, -2};
    const pid_t pid = fork();
    if (pid == 0) {
        dup2(in[0], STDIN_FILENO);
        dup2(out[1], STDOUT_FILENO);
        dup2(out[1], STDERR_FILENO);
        close(in[1]);
        close(out[0]);
        if (chdir(dir.c_str()) == 0) execl(kVard.c_str(), "vard", "endless.tvn", nullptr);
        _exit(127);
    }
    close(in[0]);
    close(out[1]);
    Result r{{}, -1};
    char buffer[4096];
    bool stopped = false;
    ssize_t n;
    while ((n = read(out[0], buffer, sizeof buffer)) > 0) {
        r.output.append(buffer, static_cast<std::size_t>(n));
        if (!stopped && r.output.find("Executing ...") != std::string::npos) {
            stop(pid, in[1]);
            stopped = true;
        }
    }
    close(in[1]);
    close(out[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return r;
}

TEST(VardCommand, RunEndsOnAKeyAndStopsOnInterruptOrHangUp) {
    struct Case {
        const char* what;
        int signal;  // 0: a byte arrives on standard input instead
        int status;
        bool done;
    };
    const Case cases[] = {
        {"key", 0, 0, true},
        {"Ctrl+C", SIGINT, 255, false},
        {"console closed", SIGHUP, 255, false},
    };
    for (const Case& c : cases) {
        const fs::path dir = ScratchDir();
        Result r = RunUntilStopped(dir, [&](pid_t pid, int input) {
            if (c.signal != 0) {
                kill(pid, c.signal);
            } else {
                EXPECT_EQ(write(input, "x", 1), 1);
            }
        });
        EXPECT_EQ(r.status, c.status) << c.what;
        EXPECT_EQ(r.output.find("Done.") != std::string::npos, c.done) << c.what;
    }
}

// Runs vard with args in a session of its own on a new terminal, in a
// process group of its own that is the terminal's foreground group or, as a
// shell's "&" makes it, not. The session leader waits for the job, writes
// whether the terminal's line mode and echo are back, and exits with the
// job's exit code (100: stopped by the terminal, 101: killed by a signal).
// type is written to the terminal once the program runs.
Result RunOnTerminal(const fs::path& dir, const char* args, bool foreground,
                     const std::string& type) {
    Result r{{}, -1};
    const int master = posix_openpt(O_RDWR | O_NOCTTY);
    if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) return r;
    const std::string terminal = ptsname(master);
    const pid_t leader = fork();
    if (leader == 0) {
        setsid();
        const int slave = open(terminal.c_str(), O_RDWR);  // the controlling terminal
        const pid_t job = fork();
        if (job == 0) {
            setpgid(0, 0);
            if (foreground) {
                signal(SIGTTOU, SIG_IGN);
                tcsetpgrp(slave, getpgrp());
                signal(SIGTTOU, SIG_DFL);
            }
            dup2(slave, STDIN_FILENO);
            dup2(slave, STDOUT_FILENO);
            dup2(slave, STDERR_FILENO);
            // No shell between: a signal from the terminal reaches vard alone.
            std::vector<std::string> words{"vard"};
            std::istringstream split(args);
            for (std::string word; split >> word;) words.push_back(word);
            std::vector<char*> argv;
            for (std::string& word : words) argv.push_back(word.data());
            argv.push_back(nullptr);
            if (chdir(dir.c_str()) == 0) execv(kVard.c_str(), argv.data());
            _exit(127);
        }
        int status = 0;
        waitpid(job, &status, WUNTRACED);
        int code = WIFEXITED(status) ? WEXITSTATUS(status) : 101;
        if (WIFSTOPPED(status)) {
            kill(job, SIGKILL);
            waitpid(job, &status, 0);
            code = 100;
        }
        struct termios modes {};
        tcgetattr(slave, &modes);
        const bool restored = (modes.c_lflag & (ICANON | ECHO)) == (ICANON | ECHO);
        const std::string note = restored ? "\nterminal restored\n" : "\nterminal raw\n";
        if (write(slave, note.data(), note.size()) < 0) code = 102;
        _exit(code);
    }
    char buffer[4096];
    ssize_t n;
    bool typed = false;
    while ((n = read(master, buffer, sizeof buffer)) > 0) {
        r.output.append(buffer, static_cast<std::size_t>(n));
        if (!typed && r.output.find("Executing ...") != std::string::npos) {
            typed = true;
            if (!type.empty() && write(master, type.data(), type.size()) < 0) break;
        }
    }
    close(master);
    int status = 0;
    waitpid(leader, &status, 0);
    if (WIFEXITED(status)) r.status = WEXITSTATUS(status);
    return r;
}

TEST(VardCommand, OnATerminalKeysEndTheRunAndTheTerminalIsRestored) {
    struct Case {
        const char* what;
        const char* args;
        bool foreground;
        std::string type;
        int status;
        bool done;
    };
    const Case cases[] = {
        {"a key", "run.tvn", true, "x", 0, true},
        {"Ctrl+C", "run.tvn", true, "\x03", 255, false},
        // In the background the terminal's modes are not the job's to change
        // (trying would stop it), and its keys are the foreground's.
        {"background", "-e0.5 run.tvn", false, "", 0, true},
    };
    for (const Case& c : cases) {
        const fs::path dir = ScratchDir();
        std::ofstream(dir / "run.tvn") << "{\n    outfile(\"run.raw\", 8000, 1, 1, 0.5)\n}\n";
        Result r = RunOnTerminal(dir, c.args, c.foreground, c.type);
        EXPECT_EQ(r.status, c.status) << c.what << " (100: stopped by the terminal)";
        EXPECT_EQ(r.output.find("Done.") != std::string::npos, c.done) << c.what << r.output;
        EXPECT_NE(r.output.find("terminal restored"), std::string::npos) << c.what;
    }
}

}  // namespace
