// The chunk header check and the trailer split called on chunks that end
// exactly where their heap block ends, at every size around the borders of the
// layout and at an odd address as well: AddressSanitizer reports any read past
// a chunk, UBSan a misaligned or overflowing access. The Wine tests judge the
// same functions through the effect, where a stray read goes unseen.
#include "effect/state/chunk_header.h"
#include "effect/state/chunk_trailer.h"
#include "effect/state/crc32c.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <utility>
#include <vector>

namespace {

using pendrel::ChunkCheck;
using pendrel::ChunkParts;
using Bytes = std::vector<unsigned char>;

constexpr size_t kHeader = pendrel::kChunkHeaderBytes;
constexpr size_t kPathBytes = pendrel::kChunkPathUnits * 2;
constexpr size_t kTrailer = pendrel::kChunkTrailerV1Bytes; // the layout written by hand below
constexpr uint64_t kAll = std::numeric_limits<uint64_t>::max();

// The first `size` bytes of `bytes` in a heap block that ends where they end,
// one byte into the block when `odd` (a host's buffer need not be aligned).
class ExactChunk {
public:
    ExactChunk(const Bytes& bytes, size_t size, bool odd)
        : block(new unsigned char[size + (odd ? 1 : 0)]), start(block.get() + (odd ? 1 : 0)),
          length(static_cast<int64_t>(size)) {
        if (size > 0) {
            std::memcpy(start, bytes.data(), size);
        }
    }
    const unsigned char* data() const { return start; }
    int64_t size() const { return length; }

private:
    std::unique_ptr<unsigned char[]> block;
    unsigned char* start;
    int64_t length;
};

// A header whose path has `units` units of `unit` before its zeros and whose
// name has `nameLength` bytes of `letter` before its zeros.
Bytes header(size_t units, uint16_t unit, size_t nameLength, unsigned char letter) {
    Bytes bytes(kHeader, 0);
    for (size_t i = 0; i < units; ++i) {
        bytes[2 * i] = static_cast<unsigned char>(unit & 0xff);
        bytes[2 * i + 1] = static_cast<unsigned char>(unit >> 8);
    }
    std::memset(bytes.data() + kPathBytes, letter, nameLength);
    return bytes;
}

// Units 0x4100 and 0x0041 in turn: a zero byte in every unit and zero bytes
// side by side across two units, yet no unit that is zero.
Bytes pathOfHalfZeroUnits() {
    Bytes bytes = header(0, 0, 3, 'N');
    for (size_t i = 0; i < pendrel::kChunkPathUnits; ++i) {
        bytes[2 * i + (i % 2 == 0 ? 1 : 0)] = 0x41;
    }
    return bytes;
}

struct HeaderCase {
    const char* what;
    Bytes header;
    ChunkCheck verdict; // of a chunk that holds the whole header
    bool pathEmpty;     // when Valid
    size_t nameLength;  // when Valid
};

bool isSplitOf(const ChunkParts& parts, const ExactChunk& chunk) {
    return !parts.hasTrailer && parts.component == chunk.data() + kHeader &&
           parts.componentBytes == static_cast<uint64_t>(chunk.size()) - kHeader &&
           parts.controller == nullptr && parts.controllerBytes == 0;
}

bool noParts(const ChunkParts& parts) {
    return !parts.hasTrailer && parts.component == nullptr && parts.componentBytes == 0 &&
           parts.controller == nullptr && parts.controllerBytes == 0;
}

TEST(ChunkHeader, EverySizeUpToAFullHeaderIsJudgedWithinTheChunk) {
    const HeaderCase rows[] = {
        {"empty path and name", header(0, 0, 0, 0), ChunkCheck::Valid, true, 0},
        {"terminators in the last unit and byte", header(519, 'A', 259, 'N'), ChunkCheck::Valid,
         false, 259},
        {"path without a terminator", header(520, 'A', 4, 'N'), ChunkCheck::Damaged, false, 0},
        {"path of units with one zero byte each", pathOfHalfZeroUnits(), ChunkCheck::Damaged, false,
         0},
        {"name without a terminator", header(5, 'A', 260, 'N'), ChunkCheck::Damaged, false, 0},
        {"neither terminated", header(520, 0xffff, 260, 0xff), ChunkCheck::Damaged, false, 0},
    };
    for (const HeaderCase& row : rows) {
        SCOPED_TRACE(row.what);
        // Zeros after the header: no terminator of the header's fields.
        Bytes bytes = row.header;
        bytes.resize(kHeader + kTrailer + 8, 0);
        for (size_t size = 0; size <= bytes.size(); ++size) {
            for (bool odd : {false, true}) {
                SCOPED_TRACE(testing::Message() << "size " << size << (odd ? " odd" : ""));
                const ExactChunk chunk(bytes, size, odd);
                const ChunkCheck expected = size == 0        ? ChunkCheck::Empty
                                            : size < kHeader ? ChunkCheck::Damaged
                                                             : row.verdict;
                ASSERT_EQ(pendrel::checkChunkHeader(chunk.data(), chunk.size()), expected);
                if (size < kHeader) {
                    ASSERT_TRUE(noParts(pendrel::splitChunk(chunk.data(), chunk.size())));
                }
                if (expected != ChunkCheck::Valid) {
                    continue;
                }
                ASSERT_EQ(pendrel::chunkPathIsEmpty(chunk.data()), row.pathEmpty);
                ASSERT_EQ(std::strlen(pendrel::chunkName(chunk.data())), row.nameLength);
                const ChunkParts parts = pendrel::splitChunk(chunk.data(), chunk.size());
                ASSERT_TRUE(isSplitOf(parts, chunk));
                ASSERT_EQ(std::memcmp(parts.component, bytes.data() + kHeader,
                                      static_cast<size_t>(parts.componentBytes)),
                          0);
            }
        }
    }
}

TEST(ChunkHeader, SizesNoBufferHasAreRefusedWithoutARead) {
    // One byte of chunk: a check that took a negative size for a large one
    // would read past it.
    const ExactChunk one(Bytes(1, 0), 1, false);
    struct Case {
        const char* what;
        const void* data;
        int64_t size;
        ChunkCheck verdict;
    };
    const Case rows[] = {
        {"null, size 0", nullptr, 0, ChunkCheck::Empty},
        {"null with a header's size", nullptr, static_cast<int64_t>(kHeader), ChunkCheck::Damaged},
        {"minus one", one.data(), -1, ChunkCheck::Damaged},
        {"minus a header", one.data(), -static_cast<int64_t>(kHeader), ChunkCheck::Damaged},
        {"most negative", one.data(), std::numeric_limits<int64_t>::min(), ChunkCheck::Damaged},
    };
    for (const Case& row : rows) {
        SCOPED_TRACE(row.what);
        EXPECT_EQ(pendrel::checkChunkHeader(row.data, row.size), row.verdict);
        EXPECT_TRUE(noParts(pendrel::splitChunk(row.data, row.size)));
    }
}

// --- the trailer ------------------------------------------------------------

struct TrailerFields {
    const char* magic;
    uint32_t version;
    uint64_t component;
    uint64_t controller;
};

// Written here byte by byte rather than by encodeChunkTrailer, so that the
// split is checked against the layout and not against its own encoder.
void putLittleEndian(Bytes& bytes, uint64_t value, int count) {
    for (int i = 0; i < count; ++i) {
        bytes.push_back(static_cast<unsigned char>(value >> (8 * i)));
    }
}

Bytes trailerBytes(const TrailerFields& fields) {
    Bytes bytes(fields.magic, fields.magic + 4);
    putLittleEndian(bytes, fields.version, 4);
    putLittleEndian(bytes, fields.component, 8);
    putLittleEndian(bytes, fields.controller, 8);
    return bytes;
}

struct TrailerCase {
    const char* what;
    TrailerFields fields;
    bool splits;
};

// For `room` bytes between header and trailer.
std::vector<TrailerCase> trailerCases(uint64_t room) {
    const uint64_t third = room / 3;
    const uint64_t half = uint64_t{1} << 63;
    return {
        {"parts that fill the room", {"PNDL", 1, third, room - third}, true},
        {"all component", {"PNDL", 1, room, 0}, true},
        {"all controller", {"PNDL", 1, 0, room}, true},
        {"one byte short of the room", {"PNDL", 1, third, room - third - 1}, false},
        {"one byte past the room", {"PNDL", 1, third, room - third + 1}, false},
        {"component alone past the room", {"PNDL", 1, room + 1, 0}, false},
        {"lengths whose sum wraps to the room", {"PNDL", 1, kAll, room + 1}, false},
        {"the same the other way round", {"PNDL", 1, room + 1, kAll}, false},
        {"two halves of the range", {"PNDL", 1, half, half + room}, false},
        {"magic in lower case", {"pndl", 1, room, 0}, false},
        {"magic reversed", {"LDNP", 1, room, 0}, false},
        {"version 0", {"PNDL", 0, room, 0}, false},
        {"version 2", {"PNDL", 2, room, 0}, false},
        {"version 1 in the high byte", {"PNDL", 1u << 24, room, 0}, false},
        {"version 1 with a second byte", {"PNDL", 0x101, room, 0}, false},
    };
}

// The state bytes between header and trailer: no two neighbours alike, so a
// part that starts one byte off does not compare equal.
Bytes states(uint64_t room) {
    Bytes bytes(static_cast<size_t>(room));
    for (size_t i = 0; i < bytes.size(); ++i) {
        bytes[i] = static_cast<unsigned char>(0x80 + i % 61);
    }
    return bytes;
}

void expectParts(const ChunkParts& parts, const ExactChunk& chunk, const Bytes& bytes,
                 const TrailerFields& fields, bool splits) {
    if (!splits) {
        EXPECT_TRUE(isSplitOf(parts, chunk));
        // Every byte of the part is read: one past the chunk is reported.
        EXPECT_EQ(std::memcmp(parts.component, bytes.data() + kHeader,
                              static_cast<size_t>(parts.componentBytes)),
                  0);
        return;
    }
    ASSERT_TRUE(parts.hasTrailer);
    ASSERT_EQ(parts.componentBytes, fields.component);
    ASSERT_EQ(parts.controllerBytes, fields.controller);
    ASSERT_EQ(parts.component, chunk.data() + kHeader);
    ASSERT_EQ(parts.controller, parts.component + fields.component);
    EXPECT_EQ(
        std::memcmp(parts.component, bytes.data() + kHeader, static_cast<size_t>(fields.component)),
        0);
    EXPECT_EQ(std::memcmp(parts.controller, bytes.data() + kHeader + fields.component,
                          static_cast<size_t>(fields.controller)),
              0);
}

TEST(ChunkTrailer, OnlyATrailerThatFitsTheChunkExactlySplitsIt) {
    const Bytes head = header(3, 'A', 4, 'N');
    for (uint64_t room = 0; room <= 40; ++room) {
        for (const TrailerCase& row : trailerCases(room)) {
            SCOPED_TRACE(testing::Message() << row.what << ", room " << room);
            Bytes bytes = head;
            const Bytes between = states(room);
            const Bytes trailer = trailerBytes(row.fields);
            bytes.insert(bytes.end(), between.begin(), between.end());
            bytes.insert(bytes.end(), trailer.begin(), trailer.end());
            for (bool odd : {false, true}) {
                SCOPED_TRACE(odd ? "odd" : "aligned");
                const ExactChunk chunk(bytes, bytes.size(), odd);
                ASSERT_EQ(pendrel::checkChunkHeader(chunk.data(), chunk.size()), ChunkCheck::Valid);
                expectParts(pendrel::splitChunk(chunk.data(), chunk.size()), chunk, bytes,
                            row.fields, row.splits);
            }
        }
    }
}

// Fewer state bytes than a trailer: a trailer read there would lie partly in
// the header, and one whose lengths make up the (wrapped) room below zero would
// hand out parts reaching far past the chunk.
TEST(ChunkTrailer, NoTrailerIsReadFromAChunkWithFewerStateBytesThanOne) {
    for (size_t size = 0; size < kTrailer; ++size) {
        for (bool odd : {false, true}) {
            SCOPED_TRACE(testing::Message() << "state bytes " << size << (odd ? " odd" : ""));
            Bytes bytes = header(3, 'A', 4, 'N');
            bytes.resize(kHeader + size, 0x5a);
            const uint64_t wrappedRoom = static_cast<uint64_t>(size) - kTrailer;
            const Bytes trailer = trailerBytes({"PNDL", 1, wrappedRoom, 0});
            std::copy(trailer.begin(), trailer.end(), bytes.end() - kTrailer);
            const ExactChunk chunk(bytes, bytes.size(), odd);
            ASSERT_EQ(pendrel::checkChunkHeader(chunk.data(), chunk.size()), ChunkCheck::Valid);
            expectParts(pendrel::splitChunk(chunk.data(), chunk.size()), chunk, bytes, {}, false);
        }
    }
}

// What saves write: version 2, the checksums, then the lengths last.
Bytes trailerV2Bytes(uint32_t componentCrc, uint32_t controllerCrc, uint64_t component,
                     uint64_t controller) {
    Bytes bytes{'P', 'N', 'D', 'L'};
    putLittleEndian(bytes, 2, 4);
    putLittleEndian(bytes, componentCrc, 4);
    putLittleEndian(bytes, controllerCrc, 4);
    putLittleEndian(bytes, component, 8);
    putLittleEndian(bytes, controller, 8);
    return bytes;
}

TEST(ChunkTrailer, LengthsAndChecksumsAreWrittenLittleEndianOverAllTheirBytes) {
    struct Row {
        uint64_t component;
        uint64_t controller;
        uint32_t componentCrc;
        uint32_t controllerCrc;
    };
    const Row rows[] = {
        {0, 0, 0, 0},
        {0x0102030405060708u, 0xf1f2f3f4f5f6f7f8u, 0x11223344u, 0xa1b2c3d4u},
        {kAll, kAll, 0xffffffffu, 0xffffffffu},
        {pendrel::kLargestChunkBytes, 1, 1, 0x80000000u},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(testing::Message() << row.component << " " << row.controller);
        unsigned char encoded[pendrel::kChunkTrailerBytes];
        std::memset(encoded, 0xcc, sizeof encoded);
        pendrel::encodeChunkTrailer(row.component, row.controller, row.componentCrc,
                                    row.controllerCrc, encoded);
        EXPECT_EQ(
            Bytes(encoded, encoded + sizeof encoded),
            trailerV2Bytes(row.componentCrc, row.controllerCrc, row.component, row.controller));
    }
}

// A version 2 trailer splits the chunk as version 1 does, and a side whose
// bytes no longer match their checksum is damaged; the other side is not.
TEST(ChunkTrailer, AVersionTwoTrailerChecksEachSideAgainstItsChecksum) {
    const Bytes head = header(3, 'A', 4, 'N');
    const Bytes component = states(20);
    const Bytes controller = states(7);
    const uint32_t componentCrc = pendrel::crc32c(component.data(), component.size());
    const uint32_t controllerCrc = pendrel::crc32c(controller.data(), controller.size());
    struct Row {
        const char* what;
        long flipAt; // in the states (component first); -1: none
        uint32_t componentCrc;
        bool componentDamaged;
        bool controllerDamaged;
    };
    const Row rows[] = {
        {"as saved", -1, componentCrc, false, false},
        {"a component byte changed", 5, componentCrc, true, false},
        {"a controller byte changed", 20 + 3, componentCrc, false, true},
        {"the component's checksum changed", -1, componentCrc ^ 1u, true, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        Bytes bytes = head;
        bytes.insert(bytes.end(), component.begin(), component.end());
        bytes.insert(bytes.end(), controller.begin(), controller.end());
        const Bytes trailer =
            trailerV2Bytes(row.componentCrc, controllerCrc, component.size(), controller.size());
        bytes.insert(bytes.end(), trailer.begin(), trailer.end());
        if (row.flipAt >= 0) {
            bytes[kHeader + static_cast<size_t>(row.flipAt)] ^= 0x40;
        }
        const ExactChunk chunk(bytes, bytes.size(), false);
        const ChunkParts parts = pendrel::splitChunk(chunk.data(), chunk.size());
        ASSERT_TRUE(parts.hasTrailer);
        EXPECT_EQ(parts.trailerVersion, 2u);
        EXPECT_EQ(parts.componentBytes, component.size());
        EXPECT_EQ(parts.controllerBytes, controller.size());
        EXPECT_EQ(parts.componentDamaged, row.componentDamaged);
        EXPECT_EQ(parts.controllerDamaged, row.controllerDamaged);
    }
}

// Known values of the checksum, and the processor's instruction agreeing with
// the tables over lengths and alignments that exercise both paths' tails.
TEST(Crc32c, MatchesTheKnownValuesAndThePortableTables) {
    const char digits[] = "123456789";
    EXPECT_EQ(pendrel::crc32c(digits, 9), 0xE3069283u);
    EXPECT_EQ(pendrel::crc32cPortable(digits, 9), 0xE3069283u);
    EXPECT_EQ(pendrel::crc32c(digits, 0), 0u);
    const Bytes zeros(32, 0);
    EXPECT_EQ(pendrel::crc32c(zeros.data(), zeros.size()), 0x8A9136AAu);
    // Long enough for the three lanes the instruction runs, and with lengths
    // that leave every remainder after them.
    Bytes bytes = states(40000);
    for (size_t offset = 0; offset < 9; ++offset) {
        for (size_t length : {size_t{0}, size_t{1}, size_t{7}, size_t{8}, size_t{9}, size_t{63},
                              size_t{200}, size_t{767}, size_t{768}, size_t{775}, size_t{39990}}) {
            SCOPED_TRACE(testing::Message() << offset << "+" << length);
            const unsigned char* at = bytes.data() + offset;
            EXPECT_EQ(pendrel::crc32c(at, length), pendrel::crc32cPortable(at, length));
            // Continued in two pieces, the same as in one.
            const size_t half = length / 2;
            EXPECT_EQ(pendrel::crc32c(at + half, length - half, pendrel::crc32c(at, half)),
                      pendrel::crc32c(at, length));
        }
    }
}

} // namespace
