// The VST 3 side of saving and restoring: the read-only stream over one part
// of a chunk, and the stream a side saves into. (The edits that must reach the
// processor before a save: flush_edits_test.cpp.)
#include "loaded_fixture.h"
#include "vst3/state/part_stream.h"
#include "vst3/state/slice_stream.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

using namespace pendrel::test;
using namespace Steinberg;
using pendrel::SliceStream;

// --- the part stream ----------------------------------------------------------

TEST(SliceStream, SeesOnlyItsPartFromPositionZeroToItsOwnEnd) {
    // The part is bracketed by other bytes so that an offset or length error shows: "header" takes
    // bytes 0 to 5, the part bytes 6 to 9, and an overrun would pick up the "t" of "trailer".
    const char chunk[] = "headerPARTtrailer";
    auto part = owned(new SliceStream(chunk + 6, 4));
    IBStream* stream = part;

    int64 at = -1;
    EXPECT_EQ(stream->seek(0, IBStream::kIBSeekEnd, &at), kResultOk);
    EXPECT_EQ(at, 4);
    EXPECT_EQ(stream->seek(0, IBStream::kIBSeekSet, &at), kResultOk);
    EXPECT_EQ(at, 0);

    // The zeroed buffer ends the string after the four bytes read. Asking for 16 is a short read,
    // not an error: the result stays kResultOk and only the count tells how much arrived, down to
    // 0 at the end.
    char read[16] = {};
    int32 got = -1;
    EXPECT_EQ(stream->read(read, sizeof read, &got), kResultOk);
    EXPECT_EQ(got, 4);
    EXPECT_EQ(std::string(read), "PART");
    EXPECT_EQ(stream->read(read, 1, &got), kResultOk);
    EXPECT_EQ(got, 0) << "read past the part";

    // Seeks are relative to the part and never leave it.
    struct Seek {
        int64 pos;
        int32 mode;
        int64 expected;
    };
    // The rows form a chain, because each kIBSeekCur row starts where the row before it stopped;
    // reordering them changes the expected values. The reads above leave the position at 4. After
    // -6 is clamped to 0, moving 9 on is clamped to 4; -9 from the end would be -5 and gives 0;
    // the last row goes from 4 back to 2.
    const Seek seeks[] = {
        {1, IBStream::kIBSeekSet, 1},  {2, IBStream::kIBSeekCur, 3},  {-1, IBStream::kIBSeekEnd, 3},
        {-6, IBStream::kIBSeekSet, 0}, {9, IBStream::kIBSeekCur, 4},  {-9, IBStream::kIBSeekEnd, 0},
        {40, IBStream::kIBSeekSet, 4}, {-2, IBStream::kIBSeekCur, 2},
    };
    for (const Seek& seek : seeks) {
        EXPECT_EQ(stream->seek(seek.pos, seek.mode, &at), kResultOk);
        EXPECT_EQ(at, seek.expected) << seek.pos << " mode " << seek.mode;
        int64 told = -1;
        EXPECT_EQ(stream->tell(&told), kResultOk);
        EXPECT_EQ(told, seek.expected);
    }
    // The last seek left the position at 2, and byte 2 of "PART" is 'R', so tell and read agree on
    // the same position.
    EXPECT_EQ(stream->read(read, 1, &got), kResultOk);
    EXPECT_EQ(read[0], 'R');

    // Not ours to change.
    char patch[] = "xx";
    // Starts at -1 so that the 0 expected below must have been stored by the refused write.
    int32 written = -1;
    stream->seek(0, IBStream::kIBSeekSet, nullptr);
    EXPECT_NE(stream->write(patch, 2, &written), kResultOk);
    EXPECT_EQ(written, 0);
    EXPECT_EQ(std::string(chunk), "headerPARTtrailer");

    FUnknownPtr<ISizeableStream> sizeable(stream);
    ASSERT_TRUE(sizeable);
    int64 size = -1;
    EXPECT_EQ(sizeable->getStreamSize(size), kResultOk);
    EXPECT_EQ(size, 4);
    EXPECT_NE(sizeable->setStreamSize(10), kResultOk);
}

TEST(SliceStream, AnEmptyPartEndsAtOnce) {
    // A null pointer outweighs the stated length: despite the 12, the end is at 0 and a read
    // succeeds with no bytes.
    auto part = owned(new SliceStream(nullptr, 12));
    char byte = 0;
    int32 got = -1;
    EXPECT_EQ(part->read(&byte, 1, &got), kResultOk);
    EXPECT_EQ(got, 0);
    int64 at = -1;
    part->seek(0, IBStream::kIBSeekEnd, &at);
    EXPECT_EQ(at, 0);
}

// --- the stream a side saves into ------------------------------------------------

std::string contents(pendrel::GrowingMemoryStream& chunk) {
    // The length comes from the stream's size, so the bytes need no terminator and any zeros among
    // them are kept.
    return std::string(chunk.getData(), static_cast<size_t>(chunk.getSize()));
}

TEST(PartStream, PositionZeroIsThePartsOwnStartAndTheBytesLandAtTheChunksEnd) {
    // Four bytes are already in the chunk, so position 0 of the part below is offset 4 of the
    // chunk. Mixing up the two would overwrite "HEAD".
    auto chunk = owned(new pendrel::GrowingMemoryStream());
    char header[] = "HEAD";
    chunk->write(header, 4, nullptr);

    auto part = owned(new pendrel::PartStream(*chunk));
    IBStream* stream = part;
    int64 at = -1;
    EXPECT_EQ(stream->seek(0, IBStream::kIBSeekEnd, &at), kResultOk);
    EXPECT_EQ(at, 0) << "a fresh stream is empty";

    // Write a placeholder, seek back to absolute 0, patch it.
    char placeholder[] = "0000body";
    char patch[] = "SIZE";
    int32 written = 0;
    EXPECT_EQ(stream->write(placeholder, 8, &written), kResultOk);
    EXPECT_EQ(written, 8);
    // The write left the position at 8, so -100 would lead to -92 and is clamped to the part's
    // start.
    EXPECT_EQ(stream->seek(-100, IBStream::kIBSeekCur, &at), kResultOk);
    EXPECT_EQ(at, 0) << "nothing before the part's start";
    EXPECT_EQ(stream->write(patch, 4, &written), kResultOk);
    // The patch replaces part bytes 0 to 3, which are chunk bytes 4 to 7. Overwriting adds
    // nothing, so the part's size stays 8.
    EXPECT_EQ(contents(*chunk), "HEADSIZEbody");
    EXPECT_EQ(part->size(), 8);

    // Reading back stops at the part's end.
    char read[16] = {};
    int32 got = 0;
    // From position 2 of "SIZEbody" six bytes remain, fewer than the 16 requested.
    stream->seek(2, IBStream::kIBSeekSet, nullptr);
    EXPECT_EQ(stream->read(read, sizeof read, &got), kResultOk);
    EXPECT_EQ(std::string(read, static_cast<size_t>(got)), "ZEbody");
    int64 size = -1;
    FUnknownPtr<ISizeableStream> sizeable(stream);
    ASSERT_TRUE(sizeable);
    EXPECT_EQ(sizeable->getStreamSize(size), kResultOk);
    EXPECT_EQ(size, 8);

    // A side that failed gives its bytes back; the next part starts there.
    part->discard();
    EXPECT_EQ(contents(*chunk), "HEAD");
    // The chunk is back to four bytes, so this part begins at offset 4 and none of the discarded
    // "SIZEbody" can remain behind "ab".
    auto next = owned(new pendrel::PartStream(*chunk));
    char other[] = "ab";
    next->write(other, 2, nullptr);
    EXPECT_EQ(contents(*chunk), "HEADab");
}

} // namespace
