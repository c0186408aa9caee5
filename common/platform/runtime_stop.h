// Numbered run-time stops: internal limits that end the process with a code
// of their own instead of a message of the message table. A stop is thrown
// where the limit is met and caught by main, which writes "Runtime error
// <code>" to the error stream and exits with the code.
#pragma once

#include <exception>

namespace common {

// Exit statuses of both programs: 0 only when they did what was asked.
constexpr int kExitFailure = 1;  // every fatal message
constexpr int kExitUsage = 2;    // a command-line error

constexpr int kStopOutOfMemory = 214;    // a record array cannot get memory
constexpr int kStopPushBackTwice = 234;  // the source reader pushed back twice
constexpr int kStopInterrupted = 255;    // Ctrl+C while the program runs

class RuntimeStop : public std::exception {
  public:
    explicit RuntimeStop(int code) : code_(code) {}
    int code() const { return code_; }
    const char* what() const noexcept override { return "run-time stop"; }

  private:
    int code_;
};

}  // namespace common
