// Numbered run-time stops: internal limits that end the process with a code
// of their own instead of a message of the message table.
#pragma once

namespace common {

// Exit statuses of both programs: 0 only when they did what was asked.
constexpr int kExitFailure = 1;  // every fatal message
constexpr int kExitUsage = 2;    // a command-line error

constexpr int kStopOutOfMemory = 214;    // a record array cannot get memory
constexpr int kStopPushBackTwice = 234;  // the source reader pushed back twice
constexpr int kStopInterrupted = 255;    // Ctrl+C while the program runs

// Writes "Runtime error <code>" to standard error and exits with code.
[[noreturn]] void RuntimeStop(int code);

}  // namespace common
