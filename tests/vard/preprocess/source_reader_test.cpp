// The character reader: line counting with push-back, the three token kinds,
// the end of the data, and the limits on token and string lengths.
#include "vard/preprocess/source_reader.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/platform/runtime_stop.h"
#include "tests/support/compile_harness.h"

namespace vard {
namespace {

std::unique_ptr<SourceReader> ReaderOver(const std::string& text) {
    return SourceReader::Init(test::TextStream(text));
}

TEST(SourceReaderTest, CountsLinesOncePerLineFeedEvenWhenReadAgain) {
    auto reader = ReaderOver("a\nb\r\nc\n\nd");
    EXPECT_EQ(reader->Line(), 1);
    EXPECT_EQ(reader->ReadChar(), 'a');
    EXPECT_EQ(reader->ReadChar(), '\n');
    EXPECT_EQ(reader->Line(), 2);
    reader->Unread();
    EXPECT_EQ(reader->ReadChar(), '\n');
    EXPECT_EQ(reader->Line(), 2);
    EXPECT_EQ(reader->NextNonBlank(), 'b');
    EXPECT_EQ(reader->NextNonBlank(), 'c');
    EXPECT_EQ(reader->Line(), 3);
    EXPECT_EQ(reader->NextNonBlank(), 'd');
    EXPECT_EQ(reader->Line(), 5);
    // AtEnd already holds once the last character has been returned; no extra read is needed.
    EXPECT_TRUE(reader->AtEnd());
}

TEST(SourceReaderTest, CutsTokens) {
    struct Case {
        const char* text;
        std::vector<std::string> tokens;
    };
    // A digit run with dots is one token ("1.2.3"), while a digit run stops at a letter ("12ab",
    // "1e3"). Names may begin with '@' or '_', and each sign or bracket is a token of its own.
    const Case cases[] = {
        {"abc( ", {"abc", "("}},    {"1.2.3 ", {"1.2.3"}},
        {"12ab ", {"12", "ab"}},    {"@x _y9 Z ", {"@x", "_y9", "Z"}},
        {"[a]\t", {"[", "a", "]"}}, {"x+-y ", {"x", "+", "-", "y"}},
        {"1e3 ", {"1", "e3"}},
    };
    for (const Case& c : cases) {
        auto reader = ReaderOver(c.text);
        char token[kTokenSize];
        for (const std::string& expected : c.tokens)
            EXPECT_EQ(reader->ReadToken(token), expected) << c.text;
    }
}

// With no delimiter after it, the final byte is not put into the token. It stays for ReadChar, and
// only then is the end reached.
TEST(SourceReaderTest, TokenEndingAtTheLastByteLeavesThatByteForTheNextRead) {
    auto reader = ReaderOver("ab");
    char token[kTokenSize];
    EXPECT_STREQ(reader->ReadToken(token), "a");
    EXPECT_EQ(reader->ReadChar(), 'b');
    EXPECT_TRUE(reader->AtEnd());
}

TEST(SourceReaderTest, DeliversTextLongerThanOneBuffer) {
    // kReaderBufferSize - 1 blanks put the name's first letter on the last byte of the first
    // buffer, so the name is read across a refill.
    std::string text(kReaderBufferSize - 1, ' ');
    text += "name_across_the_buffer_end 42 ";
    auto reader = ReaderOver(text);
    char token[kTokenSize];
    EXPECT_STREQ(reader->ReadToken(token), "name_across_the_buffer_end");
    EXPECT_STREQ(reader->ReadToken(token), "42");
}

TEST(SourceReaderTest, AcceptLeavesAnotherCharacterToBeRead) {
    auto reader = ReaderOver("  x , y");
    // The blanks before 'x' are consumed, but a failed Accept puts 'x' back to be read next.
    EXPECT_FALSE(reader->Accept(','));
    EXPECT_EQ(reader->ReadChar(), 'x');
    EXPECT_TRUE(reader->Accept(','));
    EXPECT_EQ(reader->NextNonBlank(), 'y');
}

TEST(SourceReaderTest, ReadsQuotedTextWithBlanksAndLineEnds) {
    auto reader = ReaderOver(" \"a b\n\tc\" ");
    char text[kQuotedSize];
    // Blanks, tabs and the line feed inside the quotes are kept, and that line feed still moves
    // the line count to 2.
    EXPECT_STREQ(reader->ReadQuoted(text), "a b\n\tc");
    EXPECT_EQ(reader->Line(), 2);
}

TEST(SourceReaderTest, LimitsAreExactlyAtTheirMaxima) {
    char token[kTokenSize];
    // 63 name characters and 4095 quoted characters must come back whole, not cut.
    std::string name(63, 'n');
    EXPECT_EQ(ReaderOver(name + " ")->ReadToken(token), name);
    char text[kQuotedSize];
    std::string quoted(4095, 'q');
    EXPECT_EQ(ReaderOver("\"" + quoted + "\"")->ReadQuoted(text), quoted);
}

TEST(SourceReaderTest, UnusableStreamGivesNoReader) {
    // A null stream gives no reader.
    EXPECT_EQ(SourceReader::Init(nullptr), nullptr);
}

TEST(SourceReaderTest, PushingBackTwiceIsStop234) {
    auto reader = ReaderOver("ab");
    reader->ReadChar();
    reader->Unread();
    // code stays 0 if nothing is thrown, so the check fails unless a RuntimeStop carrying 234
    // arrives.
    int code = 0;
    try {
        reader->Unread();
    } catch (const common::RuntimeStop& stop) {
        code = stop.code();
    }
    EXPECT_EQ(code, 234);
}

}  // namespace
}  // namespace vard
