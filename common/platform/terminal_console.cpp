// The console on a POSIX terminal or pipe. On a terminal the key test switches
// to non-canonical input only while it is needed and the terminal is always
// restored (normal exit, fatal exit, Ctrl+C). Ctrl+C, or the terminal being
// closed, ends the process with code 255. When standard input is not a
// terminal, a byte that arrives counts as a key and end of input does not.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <utility>

#include "common/platform/console.h"
#include "common/platform/interrupt_hook.h"
#include "common/platform/runtime_stop.h"

namespace common {
namespace {

struct termios savedTerminal;
volatile sig_atomic_t terminalChanged = 0;
volatile InterruptHook interruptHook = nullptr;

void RestoreTerminal() {
    if (terminalChanged) {
        tcsetattr(STDIN_FILENO, TCSANOW, &savedTerminal);
        terminalChanged = 0;
    }
}

void OnInterrupt(int) {
    const InterruptHook hook = interruptHook;
    if (hook != nullptr && !hook()) return;
    RestoreTerminal();
    _exit(kStopInterrupted);
}

class TerminalConsole final : public Console {
  public:
    TerminalConsole() {
        // A closed standard stream would hand its number to the next file the
        // program opens, and the key test or console writes would then touch it.
        for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
            if (fcntl(fd, F_GETFD) == -1 && errno == EBADF) {
                open("/dev/null", fd == STDIN_FILENO ? O_RDONLY : O_WRONLY);
            }
        }
        isTerminal_ = isatty(STDIN_FILENO) != 0;
        struct sigaction action {};
        action.sa_handler = OnInterrupt;
        sigemptyset(&action.sa_mask);
        sigaction(SIGINT, &action, nullptr);
        // The terminal going away is the console window being closed.
        sigaction(SIGHUP, &action, nullptr);
        std::atexit(RestoreTerminal);
    }

    bool KeyPressed() override {
        if (pending_ >= 0) return true;
        // A job in the background of its terminal must not touch the
        // terminal's modes (that would stop it); its keys go to the
        // foreground job anyway. A terminal that is not the controlling one
        // has no foreground group and stops no one.
        if (isTerminal_) {
            const pid_t foreground = tcgetpgrp(STDIN_FILENO);
            if (foreground != -1 && foreground != getpgrp()) return false;
        }
        if (isTerminal_) EnterKeyMode();
        struct pollfd p {
            STDIN_FILENO, POLLIN, 0
        };
        bool ready = poll(&p, 1, 0) > 0 && (p.revents & (POLLIN | POLLHUP)) != 0;
        bool key = false;
        if (ready) {
            unsigned char c;
            if (read(STDIN_FILENO, &c, 1) == 1) {
                pending_ = c;
                key = true;
            }
        }
        if (isTerminal_) RestoreTerminal();
        return key;
    }

    int ReadKey() override {
        if (pending_ >= 0) return std::exchange(pending_, -1);
        if (isTerminal_) EnterKeyMode();
        unsigned char c;
        ssize_t n = read(STDIN_FILENO, &c, 1);
        if (isTerminal_) RestoreTerminal();
        return n == 1 ? c : -1;
    }

  protected:
    void DoWrite(std::string_view text) override {
        if (text.empty()) return;
        std::fwrite(text.data(), 1, text.size(), stdout);
        std::fflush(stdout);
    }
    void DoWriteError(std::string_view text) override {
        if (text.empty()) return;
        std::fwrite(text.data(), 1, text.size(), stderr);
        std::fflush(stderr);
    }

  private:
    static void EnterKeyMode() {
        if (terminalChanged) return;
        if (tcgetattr(STDIN_FILENO, &savedTerminal) != 0) return;
        struct termios raw = savedTerminal;
        raw.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO);
        raw.c_cc[VMIN] = 1;
        raw.c_cc[VTIME] = 0;
        terminalChanged = 1;
        tcsetattr(STDIN_FILENO, TCSANOW, &raw);
    }

    bool isTerminal_ = false;
    int pending_ = -1;
};

}  // namespace

Console& TheConsole() {
    static TerminalConsole terminal;
    return terminal;
}

void SetInterruptHook(InterruptHook hook) {
    interruptHook = hook;
}

}  // namespace common
