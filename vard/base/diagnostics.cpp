// The message table and the fatal error that carries one of its messages.
#include "vard/base/diagnostics.h"

#include "common/platform/console.h"

namespace vard {
namespace {

// One entry of the message table: an id from MessageId and its text, which holds at most one
// placeholder.
struct Message {
    int id;
    const char* text;
};

// MessageText searches this table linearly, so ids need not be in order or contiguous; if an id
// appeared twice, the first entry would win.
constexpr Message kMessages[] = {
    {kOutOfMemory, "Out of memory"},
    {kCouldNotOpenFile, "Could not open file \"%s\""},
    {kCharExpected, "\"%c\" expected"},
    {kConstantExpected, "Constant expected"},
    {kRangeError, "Range error"},
    {kSyntaxError, "Syntax error"},
    {kExpectingDelayEffect, "Expecting delay effect"},
    {kIdentifierExpected, "Identifier expected"},
    {kCannotRedefineAsForward, "Cannot redefine identifier \"%s\" as forward"},
    {kInvalidDeviceNumber, "Invalid device number"},
    {kErrorOpeningDevice, "Error opening device \"%s\""},
    {kCouldNotCreateFile, "Could not create file \"%s\""},
    {kInvalidOutsideMidivoice, "Statement invalid outside of midivoice block"},
    {kTooManyMidiComponents, "Too many midi components"},
    {kMidiFileAlreadyDefined, "MIDI file already defined"},
    {kCannotNestMidivoice, "Cannot nest midivoice statements"},
    {kErrorInConstant, "Error in constant"},
    {kConstantOverflow, "Constant overflow"},
    {kInvalidIndexing, "Invalid indexing"},
    {kDivisionByZero, "Division by zero"},
    {kInvalidReference, "Invalid reference"},
    {kUnknownIdentifier, "Unknown identifier \"%s\""},
    {kSemicolonOrBraceExpected, "\";\" or \"}\" expected"},
    {kUnresolvedForward, "Unresolved forward reference \"%s\""},
    {kCannotResolveWaveFormat, "Cannot resolve wave format of file \"%s\""},
    {kNoteOnNeedsPitch, "Note-on value must be a delta or pitch"},
    {kIdentifierTooLong, "Identifier too long"},
    {kStringTooLong, "String too long"},
    {kUnexpectedEndOfFile, "Unexpected end of file"},
    {kInvalidMidiDivision, "Invalid division in midi file \"%s\""},
    {kCannotResolveWaveFormatFound, "Cannot resolve wave format of file %s"},
    {kNotAMidiFile, "Not a midi file \"%s\""},
    {kFileReadAndWritten, "File \"%s\" is both read and written by this run"},
    {kStatusInvalidParameter, "Invalid parameter passed to program."},
    {kStatusNotEnoughMemory, "Not enough memory to complete operation."},
    {kStatusOutOfHeap, "Out of temporary heap space."},
    {kStatusCouldNotLoadTable, "Could not load data table."},
    {kEngineInvalidParameter, "Invalid parameter passed"},
    {kEngineNotEnoughMemory, "Not enough memory"},
    {kEngineProgramTooComplex, "Program too complex"},
    {kEngineCouldNotLoadTable, "Could not load data table"},
    {kEngineDeviceBusy, "Device is busy"},
};

// Replaces the first "%s" or "%c" with the argument; every other character,
// a second placeholder included, stays as written.
std::string Substitute(const char* text, char placeholder, const std::string& argument) {
    // Builds the result one character at a time. For example, "Could not open file \"%s\"" with
    // argument a.wav gives Could not open file "a.wav".
    std::string result;
    bool done = false;
    for (const char* p = text; *p != 0; ++p) {
        // Reading p[1] stays inside the string, because p[0] is not the terminator; at the end,
        // p[1] is the terminator and matches no placeholder.
        if (!done && p[0] == '%' && p[1] == placeholder) {
            result += argument;
            // Skips the placeholder letter so it is not copied after the argument.
            ++p;
            done = true;
        } else if (!done && p[0] == '%' && p[1] == '%') {
            result += '%';
            ++p;
        } else {
            result += *p;
        }
    }
    return result;
}

}  // namespace

// Returns a pointer into the static table, so the text lives for the whole run.
const char* MessageText(int id) {
    for (const Message& m : kMessages)
        if (m.id == id) return m.text;
    return nullptr;
}

// An unknown id gives an empty string rather than nullptr, and a known id keeps any placeholder
// unreplaced.
std::string FormatMessage(int id) {
    const char* text = MessageText(id);
    return text != nullptr ? text : "";
}

// Replaces only "%s". A message with "%c" keeps its placeholder when it is given text.
std::string FormatMessage(int id, const std::string& text) {
    const char* t = MessageText(id);
    return t != nullptr ? Substitute(t, 's', text) : "";
}

std::string FormatMessage(int id, char c) {
    const char* t = MessageText(id);
    return t != nullptr ? Substitute(t, 'c', std::string(1, c)) : "";
}

// The text is formatted at construction, so what() returns a pointer into a member that lasts as
// long as the error.
FatalError::FatalError(int id) : id_(id), text_(FormatMessage(id)) {}

FatalError::FatalError(int id, const std::string& argument)
    : id_(id), argument_(argument), text_(FormatMessage(id, argument)) {}

FatalError::FatalError(int id, char argument)
    : id_(id), argument_(1, argument), text_(FormatMessage(id, argument)) {}

// Calling At here marks the error as located, so an At from any later stage leaves this line in
// place; the id stays 0.
FatalError FatalError::Preprocessor(const std::string& message, long line) {
    FatalError error;
    error.text_ = message;
    error.preprocessor_ = true;
    error.At(line);
    return error;
}

std::string FatalError::Report() const {
    if (preprocessor_) return "Preprocessor error: " + text_ + " in line " + std::to_string(line_);
    return text_ + " at line " + std::to_string(line_);
}

void WriteFatalError(common::Console& console, const FatalError& error) {
    console.WriteErrorLine(error.Report());
    // The origin line is written only when From set a non-empty origin.
    if (!error.origin().empty()) console.WriteErrorLine(error.origin());
}

bool CheckEngineStatus(int code, common::Console& console) {
    if (code >= 0) return true;
    // A negative code c maps to message 1000 - c, so -1 gives 1001 and -4 gives 1004; codes below
    // -4 find no text and fail without a warning.
    if (const char* text = MessageText(1000 - code)) {
        console.WriteErrorLine(std::string("Warning: ") + text);
    }
    return false;
}

FatalError EngineFailure(int error) {
    // For example, -128 gives 2048 + 128 = 2176 and -132 gives 2180; any other code yields an id
    // with no text, so the error's text is empty.
    return FatalError(2048 - error);
}

}  // namespace vard
