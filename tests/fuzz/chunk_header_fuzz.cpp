// libFuzzer harness for the chunk header check and the trailer split. Every
// input is a chunk from outside; neither may read past it, and their answers
// must agree with an independent reading of the layout.
#include "effect/state/chunk_header.h"
#include "effect/state/chunk_trailer.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <utility>
#include <vector>

using pendrel::ChunkCheck;

namespace {

[[noreturn]] void fail(const char* what, size_t size) {
    std::fprintf(stderr, "chunk header invariant broken: %s (size %zu)\n", what, size);
    std::abort();
}

// The layout, read byte by byte: a UTF-16 unit of two zero bytes at an even
// offset below 1040, and a zero byte in [1040, 1300).
ChunkCheck expectedVerdict(const uint8_t* bytes, size_t size) {
    if (size == 0) {
        return ChunkCheck::Empty;
    }
    if (size < pendrel::kChunkHeaderBytes) {
        return ChunkCheck::Damaged;
    }
    bool pathEnds = false;
    for (size_t offset = 0; offset < 1040; offset += 2) {
        if (bytes[offset] == 0 && bytes[offset + 1] == 0) {
            pathEnds = true;
            break;
        }
    }
    bool nameEnds = false;
    for (size_t offset = 1040; offset < 1300; ++offset) {
        if (bytes[offset] == 0) {
            nameEnds = true;
            break;
        }
    }
    return pathEnds && nameEnds ? ChunkCheck::Valid : ChunkCheck::Damaged;
}

uint64_t littleEndian(const uint8_t* bytes, int count) {
    uint64_t value = 0;
    for (int i = count - 1; i >= 0; --i) {
        value = value << 8 | bytes[i];
    }
    return value;
}

// The trailer, read independently: the last 24 bytes are "PNDL", version 1,
// and two lengths that fill what lies between header and trailer exactly.
void checkSplit(const uint8_t* chunk, size_t size) {
    const pendrel::ChunkParts parts = pendrel::splitChunk(chunk, static_cast<int64_t>(size));
    const uint8_t* states = chunk + pendrel::kChunkHeaderBytes;
    const size_t room = size - pendrel::kChunkHeaderBytes;
    // The layout's own rule, written out again: a version 2 trailer (32
    // bytes) first, then a version 1 trailer (24 bytes).
    bool trailed = false;
    uint64_t component = 0;
    uint64_t controller = 0;
    for (const auto& [bytes, version] : {std::pair<size_t, uint64_t>{32, 2}, {24, 1}}) {
        if (trailed || room < bytes) {
            continue;
        }
        const uint8_t* trailer = chunk + size - bytes;
        component = littleEndian(trailer + bytes - 16, 8);
        controller = littleEndian(trailer + bytes - 8, 8);
        const unsigned __int128 sum =
            static_cast<unsigned __int128>(component) + static_cast<unsigned __int128>(controller);
        trailed = std::memcmp(trailer, "PNDL", 4) == 0 && littleEndian(trailer + 4, 4) == version &&
                  sum == room - bytes;
    }
    if (parts.hasTrailer != trailed) {
        fail("trailer verdict differs from the layout", size);
    }
    if (parts.component != states) {
        fail("component part does not start after the header", size);
    }
    if (trailed) {
        if (parts.componentBytes != component || parts.controllerBytes != controller ||
            parts.controller != states + component) {
            fail("parts differ from the trailer's lengths", size);
        }
    } else if (parts.componentBytes != room || parts.controller != nullptr ||
               parts.controllerBytes != 0) {
        fail("old layout not handed over whole", size);
    }
    // Touch every byte of both parts: a part reaching outside the chunk is an
    // overflow the sanitizer reports.
    unsigned sum = 0;
    for (uint64_t i = 0; i < parts.componentBytes; ++i) {
        sum += parts.component[i];
    }
    for (uint64_t i = 0; i < parts.controllerBytes; ++i) {
        sum += parts.controller[i];
    }
    volatile unsigned sink = sum;
    (void)sink;
}

// Checks one chunk that ends exactly where its allocation ends, so that any
// read beyond `size` is an overflow the sanitizer reports. `misalign` moves
// the chunk off the allocator's alignment, as a host's buffer may be.
void checkOne(const uint8_t* source, size_t size, size_t misalign) {
    std::vector<uint8_t> storage(size + misalign);
    uint8_t* chunk = storage.data() + misalign;
    if (size > 0) {
        std::memcpy(chunk, source, size);
    }
    const ChunkCheck verdict =
        pendrel::checkChunkHeader(size > 0 ? chunk : nullptr, static_cast<int64_t>(size));
    if (verdict != expectedVerdict(chunk, size)) {
        fail("verdict differs from the layout", size);
    }
    if (size > 0 && size < pendrel::kChunkHeaderBytes && verdict == ChunkCheck::Valid) {
        fail("Valid for a chunk shorter than the header", size);
    }
    if (verdict != ChunkCheck::Valid) {
        return;
    }
    const bool pathEmpty = chunk[0] == 0 && chunk[1] == 0;
    if (pendrel::chunkPathIsEmpty(chunk) != pathEmpty) {
        fail("chunkPathIsEmpty disagrees with the first unit", size);
    }
    const char* name = pendrel::chunkName(chunk);
    if (reinterpret_cast<const uint8_t*>(name) != chunk + 1040) {
        fail("chunkName does not point at offset 1040", size);
    }
    if (strnlen(name, pendrel::kChunkNameBytes) >= pendrel::kChunkNameBytes) {
        fail("Valid name without a terminator in its field", size);
    }
    checkSplit(chunk, size);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    checkOne(data, size, 0);
    checkOne(data, size, 1);
    // A host may claim fewer bytes than it has: a prefix must be judged on
    // its own, without a look at what follows it.
    if (size >= 2) {
        const size_t claimed = (static_cast<size_t>(data[size - 1]) << 8 | data[size - 2]) % size;
        checkOne(data, claimed, 0);
    }
    // Sizes no real buffer has: negative, and null data with a size.
    const int64_t negative = -static_cast<int64_t>(size) - 1;
    if (pendrel::checkChunkHeader(data, negative) != ChunkCheck::Damaged) {
        fail("negative size not Damaged", size);
    }
    if (pendrel::checkChunkHeader(nullptr, static_cast<int64_t>(size) + 1) != ChunkCheck::Damaged) {
        fail("null data not Damaged", size);
    }
    if (size == 0 && pendrel::checkChunkHeader(nullptr, 0) != ChunkCheck::Empty) {
        fail("size 0 not Empty", size);
    }
    return 0;
}
