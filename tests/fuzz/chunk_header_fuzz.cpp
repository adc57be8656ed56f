// libFuzzer harness for the chunk header check. Every input is a chunk from
// outside; the check must never read past it, and its verdict must agree with
// an independent reading of the header layout.
#include "effect/chunk_header.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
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
