// The compiler's character reader. The end flag is raised as soon as the last
// byte has been delivered, so every loop over characters tests it; a read past
// that point is a fault of the program text and ends with a message.
#include "vard/preprocess/source_reader.h"

#include "common/platform/runtime_stop.h"
#include "vard/base/diagnostics.h"

namespace vard {

// Unlike the preprocessor's IsBlank, line ends (LF and CR) count as blanks here, besides tab and
// space.
bool IsBlank(char c) {
    return c == 9 || c == 10 || c == 13 || c == 32;
}

bool IsIdentifierStart(char c) {
    return c == '@' || (c >= 'A' && c <= 'Z') || c == '_' || (c >= 'a' && c <= 'z');
}

bool IsIdentifierChar(char c) {
    return IsIdentifierStart(c) || (c >= '0' && c <= '9');
}

bool IsNumberStart(char c) {
    return c >= '0' && c <= '9';
}

bool IsNumberChar(char c) {
    return IsNumberStart(c) || c == '.';
}

std::unique_ptr<SourceReader> SourceReader::Init(std::FILE* stream) {
    if (stream == nullptr) return nullptr;
    if (std::ferror(stream)) {
        // The reader owns the stream: a stream in an error state is closed here, and an accepted
        // one is closed in the destructor.
        std::fclose(stream);
        return nullptr;
    }
    std::unique_ptr<SourceReader> reader(new SourceReader(stream));
    // The first refill happens at once, so an empty stream already reports AtEnd.
    reader->Refill();
    return reader;
}

SourceReader::SourceReader(std::FILE* stream)
    : stream_(stream), buffer_(new char[kReaderBufferSize]) {}

SourceReader::~SourceReader() {
    if (stream_ != nullptr) std::fclose(stream_);
}

void SourceReader::Refill() {
    std::size_t n = std::fread(buffer_.get(), 1, kReaderBufferSize, stream_);
    // An empty read raises the end flag, and limit_ 0 then makes the next ReadChar throw.
    if (n == 0) atEnd_ = true;
    position_ = 0;
    limit_ = n;
}

char SourceReader::ReadChar() {
    if (pushedBack_) {
        pushedBack_ = false;
        // A pushed-back character is handed out again without counting its newline a second time.
        return current_;
    }
    if (position_ >= limit_) throw FatalError(kUnexpectedEndOfFile).At(line_);
    current_ = buffer_[position_++];
    // Refilling as soon as the buffer runs dry is what raises atEnd_ right after the last byte
    // goes out.
    if (position_ >= limit_) Refill();
    if (current_ == '\n') ++line_;
    return current_;
}

char SourceReader::NextNonBlank() {
    char c;
    do {
        c = ReadChar();
    } while (IsBlank(c) && !atEnd_);
    // Only blanks were left: whoever wanted a character finds the text over.
    if (IsBlank(c)) throw FatalError(kUnexpectedEndOfFile).At(line_);
    // Example: with " x" left, the space is read, then x raises the end flag and is returned
    // because it is not blank.
    return c;
}

void SourceReader::Unread() {
    if (pushedBack_) throw common::RuntimeStop(common::kStopPushBackTwice);
    pushedBack_ = true;
}

char* SourceReader::ReadToken(char* text) {
    char c = NextNonBlank();
    std::size_t n = 0;
    text[n++] = c;
    bool identifier = IsIdentifierStart(c);
    if (identifier || IsNumberStart(c)) {
        // Identifiers continue with letters, digits, '_' and '@'; numbers continue with digits and
        // '.', so "1.5" is one token.
        auto continues = identifier ? IsIdentifierChar : IsNumberChar;
        for (;;) {
            c = ReadChar();
            // A continuing character that is the last byte is not stored; the Unread below hands
            // it to the next read.
            if (!continues(c) || atEnd_) break;
            // At n 63 a further character would leave no room for the terminator, so 63 characters
            // is the longest token.
            if (n + 1 >= kTokenSize)
                throw FatalError(identifier ? kIdentifierTooLong : kErrorInConstant).At(line_);
            text[n++] = c;
        }
        Unread();
    }
    // A character that starts neither an identifier nor a number is a one-character token.
    text[n] = 0;
    return text;
}

void SourceReader::Expect(char c) {
    if (NextNonBlank() != c) throw FatalError(kCharExpected, c).At(line_);
}

bool SourceReader::Accept(char c) {
    if (NextNonBlank() == c) return true;
    Unread();
    return false;
}

char* SourceReader::ReadQuoted(char* text) {
    Expect('"');
    std::size_t n = 0;
    for (;;) {
        char c = ReadChar();
        // There are no escapes, so the first quote ends the text. Line ends may sit inside it, and
        // a missing quote ends in the end-of-file error.
        if (c == '"') break;
        if (n + 1 >= kQuotedSize) throw FatalError(kStringTooLong).At(line_);
        text[n++] = c;
    }
    text[n] = 0;
    return text;
}

}  // namespace vard
