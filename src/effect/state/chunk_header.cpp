/*
 * Checks that a chunk's fixed-size header is complete and that both its text fields end within
 * their bounds, then gives access to them. chunkPathIsEmpty and chunkName check nothing
 * themselves, so checkChunkHeader must have answered Valid first.
 */
#include "effect/state/chunk_header.h"

#include <cstring>

namespace pendrel {

namespace {
// The path is UTF-16 at an even offset of a buffer that need not be aligned.
uint16_t pathUnit(const unsigned char* bytes, size_t index) {
    // Low byte first: the bytes 0x41 0x00 give 0x0041.
    return static_cast<uint16_t>(bytes[2 * index] | (bytes[2 * index + 1] << 8));
}
} // namespace

ChunkCheck checkChunkHeader(const void* data, int64_t size) {
    if (size == 0) {
        return ChunkCheck::Empty;
    }
    // The bound is cast to signed so that a negative size counts as too short.
    if (data == nullptr || size < static_cast<int64_t>(kChunkHeaderBytes)) {
        return ChunkCheck::Damaged;
    }
    const auto* bytes = static_cast<const unsigned char*>(data);
    bool pathEnds = false;
    // Stops at the first zero unit; what follows it in the field is not looked at.
    for (size_t i = 0; i < kChunkPathUnits && !pathEnds; ++i) {
        pathEnds = pathUnit(bytes, i) == 0;
    }
    const unsigned char* name = bytes + kChunkPathUnits * 2;
    const bool nameEnds = std::memchr(name, 0, kChunkNameBytes) != nullptr;
    return pathEnds && nameEnds ? ChunkCheck::Valid : ChunkCheck::Damaged;
}

bool chunkPathIsEmpty(const void* data) {
    return pathUnit(static_cast<const unsigned char*>(data), 0) == 0;
}

const char* chunkName(const void* data) {
    return static_cast<const char*>(data) + kChunkPathUnits * 2;
}

} // namespace pendrel
