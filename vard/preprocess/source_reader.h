// The compiler's character reader over the flat file: delivers one byte at a
// time from a 4096-byte buffer, counts lines for the messages, allows one
// character of push-back and cuts the text into identifiers, numbers and
// single characters. The few parser helpers that only need characters live
// here too.
#pragma once

#include <cstddef>
#include <cstdio>
#include <memory>

namespace vard {

constexpr std::size_t kTokenSize = 64;  // 63 characters and the terminator
// Real paths pass the 79 characters of old easily; a source line (254
// characters) still bounds what one line can hold.
constexpr std::size_t kQuotedSize = 4096;  // 4095 bytes and the terminator
constexpr std::size_t kReaderBufferSize = 4096;

bool IsBlank(char c);
bool IsIdentifierStart(char c);
bool IsIdentifierChar(char c);
bool IsNumberStart(char c);
bool IsNumberChar(char c);

class SourceReader {
  public:
    // Takes the stream, positioned where reading starts; nullptr when the
    // stream is absent or in an error state (the stream is then closed).
    static std::unique_ptr<SourceReader> Init(std::FILE* stream);
    ~SourceReader();

    SourceReader(const SourceReader&) = delete;
    SourceReader& operator=(const SourceReader&) = delete;

    // Reading a character past the end of the data throws "Unexpected end
    // of file" at the current line: no caller can loop on missing text.
    char ReadChar();
    char NextNonBlank();
    // A second push-back in a row is run-time stop 234.
    void Unread();
    // Fills text (kTokenSize bytes) and returns it. Identifiers over 63
    // characters are rejected, numbers over 63 characters are no constant.
    char* ReadToken(char* text);
    bool AtEnd() const { return atEnd_; }
    long Line() const { return line_; }

    // Message 3 naming c when the next non-blank character is another one.
    void Expect(char c);
    // True and consumed when the next non-blank character is c; otherwise it
    // stays to be read (the blanks before it are gone).
    bool Accept(char c);
    // A double-quoted text (kQuotedSize bytes) without escapes; over 4095
    // bytes is rejected.
    char* ReadQuoted(char* text);

  private:
    explicit SourceReader(std::FILE* stream);
    void Refill();

    std::FILE* stream_;
    long line_ = 1;
    char current_ = 0;
    bool pushedBack_ = false;
    bool atEnd_ = false;
    std::unique_ptr<char[]> buffer_;
    std::size_t position_ = 0;
    std::size_t limit_ = 0;
};

}  // namespace vard
