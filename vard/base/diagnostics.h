// The message table and the one way to report a problem: a FatalError
// carrying the message id, its argument and the flat-file line number.
// Messages are the system's exact texts.
#pragma once

#include <cstdint>
#include <exception>
#include <string>

namespace common {
class Console;
}  // namespace common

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
    kNotAMidiFile = 32,                  // %s
    // An output of the run that is also one of its inputs.
    kFileReadAndWritten = 33,  // %s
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

// The text of a message id, or nullptr when the table has none.
const char* MessageText(int id);

// The message with its argument in place of "%s" (text) or "%c" (character).
// With no argument the text stays as written. Never truncated.
std::string FormatMessage(int id);
std::string FormatMessage(int id, const std::string& text);
std::string FormatMessage(int id, char c);

// The one way a stage reports a problem that ends the run: thrown where it
// is found, located by the stage that knows the flat-file line, and caught
// by main, which prints it. Unwinding finishes what is open (output files
// keep a valid header). The first fault found is the only one reported.
class FatalError : public std::exception {
  public:
    explicit FatalError(int id);
    FatalError(int id, const std::string& argument);
    FatalError(int id, char argument);
    // A preprocessor error, which has a form of its own and knows its line.
    static FatalError Preprocessor(const std::string& message, long line);

    int id() const { return id_; }  // 0 for a preprocessor error
    const std::string& argument() const { return argument_; }
    // The message with its argument in place.
    const std::string& text() const { return text_; }
    bool located() const { return located_; }
    long line() const { return line_; }  // 0 until located

    // Sets the line unless a stage nearer the fault already did.
    FatalError& At(long line) {
        if (!located_) {
            line_ = line;
            located_ = true;
        }
        return *this;
    }

    // The message line as it is shown: "<text> at line <n>", or
    // "Preprocessor error: <text> in line <n>".
    std::string Report() const;

    // Where the line came from in the user's files, "<file>:<line>: <text>",
    // shown on the line after the message; set once, empty for none.
    FatalError& From(std::string origin) {
        if (!hasOrigin_) {
            origin_ = std::move(origin);
            hasOrigin_ = true;
        }
        return *this;
    }
    const std::string& origin() const { return origin_; }

    const char* what() const noexcept override { return text_.c_str(); }

  private:
    FatalError() = default;

    int id_ = 0;
    std::string argument_;
    std::string text_;
    long line_ = 0;
    bool located_ = false;
    bool preprocessor_ = false;
    std::string origin_;
    bool hasOrigin_ = false;
};

// How main shows a fatal error: an error line, below a counter or progress
// line, which stays visible above it. The process then ends with status 1.
void WriteFatalError(common::Console& console, const FatalError& error);

// True for code >= 0. Codes -1 to -4 write "Warning: <text>" as an error line.
bool CheckEngineStatus(int code, common::Console& console);

// The error for an engine error word (the codes of the code buffer, -128 ...
// -132, give 2176 ... 2180).
FatalError EngineFailure(int error);

}  // namespace vard
