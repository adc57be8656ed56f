// The trailer that ends a chunk saved with each side's state kept apart:
//   header (1300) | component state (c) | controller state (e) | trailer (24)
// trailer = magic "PNDL", version 1 (32-bit little-endian), c and e (64-bit
// little-endian each). A chunk counts as having one only when magic and
// version match and 1300 + c + e + 24 is exactly its size; every other chunk
// is of the old layout, both states back to back. An older reader takes the
// trailer for extra bytes after the controller state.
// No platform dependency: fuzzed natively together with the header check.
#pragma once

#include "effect/chunk_header.h"

#include <cstddef>
#include <cstdint>

namespace pendrel {

constexpr size_t kChunkTrailerBytes = 24;
constexpr uint32_t kChunkTrailerVersion = 1;
// The host takes a chunk's size as a 32-bit signed integer.
constexpr uint64_t kLargestChunkBytes = 0x7FFFFFFF;

// The two states of a Valid chunk (checkChunkHeader). With a trailer each part
// is exactly its side's bytes; without one, `component` is everything after
// the header and `controller` is null with length 0.
struct ChunkParts {
    bool hasTrailer = false;
    const unsigned char* component = nullptr;
    uint64_t componentBytes = 0;
    const unsigned char* controller = nullptr;
    uint64_t controllerBytes = 0;
};

// Never reads outside [data, data + size); `data` holds a Valid chunk.
ChunkParts splitChunk(const void* data, int64_t size);

// The trailer for parts of these lengths.
void encodeChunkTrailer(uint64_t componentBytes, uint64_t controllerBytes,
                        unsigned char (&trailer)[kChunkTrailerBytes]);

// Whether a chunk with parts of these lengths stays within kLargestChunkBytes.
bool chunkFits(uint64_t componentBytes, uint64_t controllerBytes);

} // namespace pendrel
