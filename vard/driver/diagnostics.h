// The message table and the one way to report a problem: FatalError writes
// a message with the current flat-file line number to the error stream and
// ends the process with exit status 1. Messages are the system's exact texts.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

namespace vard {

enum MessageId : std::uint16_t {
    kOutOfMemory = 1,
    kCouldNotOpenFile = 2,  // %s
    kCharExpected = 3,      // %c
    kConstantExpected = 4,
    kRangeError = 5,
    kSyntaxError = 6,
    kExpectingDelayEffect = 7,
    kIdentifierExpected = 8,
    kCannotRedefineAsForward = 9,  // %s
    kInvalidDeviceNumber = 10,
    kErrorOpeningDevice = 11,  // %s
    kCouldNotCreateFile = 12,  // %s
    kInvalidOutsideMidivoice = 13,
    kTooManyMidiComponents = 14,
    kMidiFileAlreadyDefined = 15,
    kCannotNestMidivoice = 16,
    kErrorInConstant = 17,
    kConstantOverflow = 18,
    kInvalidIndexing = 19,
    kDivisionByZero = 20,
    kInvalidReference = 21,
    kUnknownIdentifier = 22,  // %s
    kSemicolonOrBraceExpected = 23,
    kUnresolvedForward = 24,        // %s
    kCannotResolveWaveFormat = 25,  // %s
    kNoteOnNeedsPitch = 26,
    // Messages of our own, for faults the original table has no text for.
    kIdentifierTooLong = 27,
    kStringTooLong = 28,
    kUnexpectedEndOfFile = 29,
    kInvalidMidiDivision = 30,  // %s
    // Message 25 with what the file was found to hold: %s is the quoted
    // name and the finding in parentheses.
    kCannotResolveWaveFormatFound = 31,  // %s
    kStatusInvalidParameter = 1001,
    kStatusNotEnoughMemory = 1002,
    kStatusOutOfHeap = 1003,
    kStatusCouldNotLoadTable = 1004,
    kEngineInvalidParameter = 2176,
    kEngineNotEnoughMemory = 2177,
    kEngineProgramTooComplex = 2178,
    kEngineCouldNotLoadTable = 2179,
    kEngineDeviceBusy = 2180,
};

// Engine error codes recorded in the code buffer's error word.
constexpr int kEngineErrorInvalid = -128;
constexpr int kEngineErrorMemory = -129;
constexpr int kEngineErrorTooComplex = -130;
constexpr int kEngineErrorTable = -131;
constexpr int kEngineErrorBusy = -132;

// The text of a message id, or nullptr when the table has none.
const char* MessageText(int id);

// The message with its argument in place of "%s" (text) or "%c" (character).
// With no argument the text stays as written. Never truncated.
std::string FormatMessage(int id);
std::string FormatMessage(int id, const std::string& text);
std::string FormatMessage(int id, char c);

// The line number FatalError reports: 0 until a source reader registers
// itself, then whatever it answers.
void SetLineNumberSource(std::function<long()> source);
long CurrentLineNumber();

// Ends the console line, writes "<message> at line <n>" as an error line and
// exits with status 1.
[[noreturn]] void FatalError(int id);
[[noreturn]] void FatalError(int id, const std::string& text);
[[noreturn]] void FatalError(int id, char c);

// True for code >= 0. Codes -1 to -4 write "Warning: <text>" as an error line.
bool CheckEngineStatus(int code);

// FatalError for an engine error word (-128 ... -132 give 2176 ... 2180).
[[noreturn]] void FatalEngineError(int error);

}  // namespace vard
