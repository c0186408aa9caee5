// The buffered stream and the chunk walk: sizes in both byte orders, chunks
// that claim more than the file holds, reads across buffer refills, and the
// stream staying failed after an error.
#include "common/formats/chunk_stream.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "tests/support/byte_builder.h"

namespace common {
namespace {

using vard::testing::Bytes;

// Only the four id bytes are set; the rest is zeroed, as the target that FindChunk looks for.
ChunkHeader Wanted(const char (&id)[5]) {
    ChunkHeader header{};
    std::memcpy(header.id, id, 4);
    return header;
}

// A 7-byte buffer makes the 40-byte read span several refills, and the seek back to 3 must reach
// bytes the buffer no longer holds.
TEST(ChunkStream, ReadsAcrossBufferRefillsAndSeeksBack) {
    Bytes bytes;
    for (unsigned i = 0; i < 100; ++i) bytes.U8(i);
    const std::string name = bytes.WriteTo("stream_refill.bin");
    ChunkStream stream(false, 7);
    ASSERT_TRUE(stream.Open(name));
    EXPECT_EQ(stream.GetSize(), 100u);
    std::uint8_t out[40];
    ASSERT_TRUE(stream.Read(out, 40));
    for (unsigned i = 0; i < 40; ++i) ASSERT_EQ(out[i], i);
    ASSERT_TRUE(stream.Seek(3));
    EXPECT_EQ(stream.ReadByte(), 3);
    ASSERT_TRUE(stream.Seek(98));
    EXPECT_EQ(stream.GetPos(), 98u);
    ASSERT_TRUE(stream.Read(out, 2));
    EXPECT_EQ(out[1], 99);
    EXPECT_EQ(stream.Status(), kStreamOk);
}

TEST(ChunkStream, FailureIsStickyAndShortReadsAreZeroFilled) {
    const std::string name = Bytes().Text("abc").WriteTo("stream_short.bin");
    ChunkStream stream(false, 16);
    ASSERT_TRUE(stream.Open(name));
    char out[6];
    std::memset(out, 'x', sizeof out);
    // Only 3 of the 6 bytes exist, so the read fails and zeros fill the rest.
    EXPECT_FALSE(stream.Read(out, 6));
    EXPECT_EQ(std::string(out, 6), std::string("abc\0\0\0", 6));
    EXPECT_NE(stream.Status(), kStreamOk);
    // Once failed, even a seek to 0 fails and ReadByte answers 0.
    EXPECT_FALSE(stream.Seek(0));
    EXPECT_EQ(stream.ReadByte(), 0);

    ChunkStream seeking(false, 16);
    ASSERT_TRUE(seeking.Open(name));
    EXPECT_TRUE(seeking.Seek(3));  // the end itself is a valid position
    // One byte past the end is refused and fails the stream.
    EXPECT_FALSE(seeking.Seek(4));
    EXPECT_NE(seeking.Status(), kStreamOk);
}

TEST(ChunkStream, OpenFailsForMissingFilesAndFolders) {
    ChunkStream stream(false, 16);
    EXPECT_FALSE(stream.Open("no_such_file.bin"));
    EXPECT_EQ(stream.Status(), kStreamOpenError);
    // A folder cannot be opened either.
    EXPECT_FALSE(stream.Open("."));
    EXPECT_FALSE(stream.IsOpen());
    // A named pipe with no writer is refused at once instead of waiting.
    const std::string pipe = "chunk_stream_pipe";
    std::remove(pipe.c_str());
    ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
    EXPECT_FALSE(stream.Open(pipe));
    EXPECT_EQ(stream.Status(), kStreamOpenError);
    std::remove(pipe.c_str());
}

TEST(ChunkStream, HeaderSizesFollowTheByteOrder) {
    Bytes bytes;
    // Layout: ABCD, size 2 little-endian, 2 data bytes, then EFGH, size 1 big-endian, 1 data byte:
    // 19 bytes in all.
    bytes.Text("ABCD").Le32(2).Text("xy").Text("EFGH").Be32(1).Text("z");
    const std::string name = bytes.WriteTo("chunk_order.bin");

    ChunkStream little(false, 16);
    ASSERT_TRUE(little.Open(name));
    ChunkHeader header;
    ASSERT_TRUE(ReadChunkHeader(little, header));
    EXPECT_TRUE(ChunkIdIs(header, "ABCD"));
    EXPECT_EQ(header.size, 2u);
    // The 8-byte header puts the data at offset 8; skipping it lands on EFGH at 10.
    EXPECT_EQ(header.dataStart, 8u);
    ASSERT_TRUE(SkipChunk(little, header));
    // 1 big-endian read as little-endian claims 16 MiB: never returned.
    EXPECT_FALSE(ReadChunkHeader(little, header));

    ChunkStream big(true, 16);
    ASSERT_TRUE(big.Open(name));
    ChunkHeader found = Wanted("EFGH");
    // Read big-endian, the first chunk's size 2 becomes 0x02000000.
    EXPECT_FALSE(FindChunk(big, found));
}

TEST(ChunkStream, FindChunkSkipsOddSizesWithoutPadding) {
    Bytes bytes;
    // odd1 takes 8 header bytes plus 3 data bytes; want then starts at 11 with no padding byte and
    // its data at 19. The 4-byte buffer splits the headers across refills.
    bytes.Chunk("odd1", Bytes().Text("abc"), true).Chunk("want", Bytes().Text("hello"), true);
    const std::string name = bytes.WriteTo("chunk_find.bin");
    ChunkStream stream(true, 4);
    ASSERT_TRUE(stream.Open(name));
    ChunkHeader header = Wanted("want");
    ASSERT_TRUE(FindChunk(stream, header));
    EXPECT_EQ(header.dataStart, 19u);
    EXPECT_EQ(stream.GetPos(), 19u);
    EXPECT_EQ(header.size, 5u);
    ChunkHeader missing = Wanted("none");
    EXPECT_FALSE(FindChunk(stream, missing));
    // The id comparison is case-sensitive.
    ASSERT_TRUE(stream.Open(name));
    ChunkHeader upper = Wanted("WANT");
    EXPECT_FALSE(FindChunk(stream, upper));
}

TEST(ChunkStream, ReadChunkDataZeroFillsShortChunksAndSkipsLongOnes) {
    Bytes bytes;
    // Layout: shrt (2 bytes) ends at 10, long (10 bytes) at 28, and last is an empty chunk at 28.
    bytes.Chunk("shrt", Bytes().Text("ab")).Chunk("long", Bytes().Text("0123456789"));
    bytes.Chunk("last", Bytes());
    const std::string name = bytes.WriteTo("chunk_data.bin");
    ChunkStream stream(false, 5);
    ASSERT_TRUE(stream.Open(name));
    ChunkHeader header;
    char out[6];
    ASSERT_TRUE(ReadChunkHeader(stream, header));
    std::memset(out, 'x', sizeof out);
    // A chunk shorter than the request still succeeds, with the missing bytes zero-filled.
    EXPECT_TRUE(ReadChunkData(stream, header, out, 6));
    EXPECT_EQ(std::string(out, 6), std::string("ab\0\0\0\0", 6));
    ASSERT_TRUE(ReadChunkHeader(stream, header));
    // Only 4 of the 10 bytes are read; the rest is skipped, so the next header is last.
    EXPECT_TRUE(ReadChunkData(stream, header, out, 4));
    EXPECT_EQ(std::string(out, 4), "0123");
    ASSERT_TRUE(ReadChunkHeader(stream, header));
    EXPECT_TRUE(ChunkIdIs(header, "last"));
    EXPECT_EQ(header.size, 0u);
    ASSERT_TRUE(SkipChunk(stream, header));
    // A clean end of file fails the header read but leaves the status ok.
    EXPECT_FALSE(ReadChunkHeader(stream, header));  // end of file
    EXPECT_EQ(stream.Status(), kStreamOk);
}

TEST(ChunkStream, TruncatedHeaderFails) {
    // Six bytes cannot hold the 8-byte header.
    const std::string name = Bytes().Text("RIFF").Le16(0).WriteTo("chunk_cut.bin");
    ChunkStream stream(false, 16);
    ASSERT_TRUE(stream.Open(name));
    ChunkHeader header;
    EXPECT_FALSE(ReadChunkHeader(stream, header));
    EXPECT_NE(stream.Status(), kStreamOk);
}

}  // namespace
}  // namespace common
