// The trailer that ends a chunk saved with each side's state kept apart:
//   header (1300) | component state (c) | controller state (e) | trailer
// Version 2, what saves write (32 bytes): magic "PNDL", version 2 (32-bit),
// the CRC-32C of each side (32-bit each), c and e (64-bit each), all
// little-endian. Version 1 (24 bytes, saved by earlier builds): magic,
// version 1, c and e. A chunk counts as having one only when magic and version
// match and 1300 + c + e + the trailer's size is exactly its size; every other
// chunk is of the old layout, both states back to back. An older reader takes
// either trailer for extra bytes after the controller state (the lengths stand
// last in both, so a version 1 reader never mistakes a version 2 trailer).
// No platform dependency: fuzzed natively together with the header check.
#pragma once

#include "effect/state/chunk_header.h"

#include <cstddef>
#include <cstdint>

namespace pendrel {

constexpr size_t kChunkTrailerBytes = 32; // what saves write: version 2
constexpr uint32_t kChunkTrailerVersion = 2;
constexpr size_t kChunkTrailerV1Bytes = 24;
// The host takes a chunk's size as a 32-bit signed integer.
constexpr uint64_t kLargestChunkBytes = 0x7FFFFFFF;

// The two states of a Valid chunk (checkChunkHeader). With a trailer each part
// is exactly its side's bytes; without one, `component` is everything after
// the header and `controller` is null with length 0.
struct ChunkParts {
    bool hasTrailer = false;
    uint32_t trailerVersion = 0; // 0 without a trailer
    const unsigned char* component = nullptr;
    uint64_t componentBytes = 0;
    const unsigned char* controller = nullptr;
    uint64_t controllerBytes = 0;
    // A version 2 trailer's checksum does not match its side's bytes: the
    // side was damaged after it was saved, and must not reach the plug-in.
    bool componentDamaged = false;
    bool controllerDamaged = false;
    bool damaged() const { return componentDamaged || controllerDamaged; }
};

// Never reads outside [data, data + size); `data` holds a Valid chunk. With a
// version 2 trailer each side's checksum is checked.
ChunkParts splitChunk(const void* data, int64_t size);

// The (version 2) trailer for parts of these lengths and checksums.
void encodeChunkTrailer(uint64_t componentBytes, uint64_t controllerBytes, uint32_t componentCrc,
                        uint32_t controllerCrc, unsigned char (&trailer)[kChunkTrailerBytes]);

// Whether a chunk with parts of these lengths stays within kLargestChunkBytes.
bool chunkFits(uint64_t componentBytes, uint64_t controllerBytes);

} // namespace pendrel
