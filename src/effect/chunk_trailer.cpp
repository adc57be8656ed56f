/*
 * Splits a state chunk into its component and controller parts, and writes the trailer that makes
 * the split possible. encodeChunkTrailer and splitChunk share the magic, version and field
 * offsets, so a change to one must be matched in the other. The byte helpers shift instead of
 * copying whole integers, which keeps the format little-endian whatever the machine's byte order.
 */
#include "effect/chunk_trailer.h"

#include <cstring>

namespace pendrel {

namespace {
const unsigned char kMagic[4] = {'P', 'N', 'D', 'L'};

void put(unsigned char* target, uint64_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) {
        target[i] = static_cast<unsigned char>(value >> (8 * i));
    }
}

uint64_t get(const unsigned char* source, int bytes) {
    uint64_t value = 0;
    for (int i = 0; i < bytes; ++i) {
        value |= static_cast<uint64_t>(source[i]) << (8 * i);
    }
    return value;
}
} // namespace

ChunkParts splitChunk(const void* data, int64_t size) {
    ChunkParts parts;
    const auto* bytes = static_cast<const unsigned char*>(data);
    if (bytes == nullptr || size < static_cast<int64_t>(kChunkHeaderBytes)) {
        return parts;
    }
    const auto total = static_cast<uint64_t>(size);
    const uint64_t states = total - kChunkHeaderBytes;
    parts.component = bytes + kChunkHeaderBytes;
    parts.componentBytes = states;
    if (states < kChunkTrailerBytes) {
        return parts;
    }
    // For a 1424-byte chunk states is 124 and room is 100, so the trailer starts at offset 1400;
    // lengths 60 and 40 are accepted, 60 and 39 are not.
    const unsigned char* trailer = bytes + total - kChunkTrailerBytes;
    const uint64_t room = states - kChunkTrailerBytes;
    const uint64_t component = get(trailer + 8, 8);
    const uint64_t controller = get(trailer + 16, 8);
    // Each length alone within the room first: their sum cannot wrap then.
    const bool trailed = std::memcmp(trailer, kMagic, sizeof kMagic) == 0 &&
                         get(trailer + 4, 4) == kChunkTrailerVersion && component <= room &&
                         controller <= room && component + controller == room;
    // By now parts already describes the old layout, so a failed match needs no undoing.
    if (!trailed) {
        return parts;
    }
    parts.hasTrailer = true;
    parts.componentBytes = component;
    parts.controller = parts.component + component;
    parts.controllerBytes = controller;
    return parts;
}

void encodeChunkTrailer(uint64_t componentBytes, uint64_t controllerBytes,
                        unsigned char (&trailer)[kChunkTrailerBytes]) {
    std::memcpy(trailer, kMagic, sizeof kMagic);
    put(trailer + 4, kChunkTrailerVersion, 4);
    put(trailer + 8, componentBytes, 8);
    put(trailer + 16, controllerBytes, 8);
}

bool chunkFits(uint64_t componentBytes, uint64_t controllerBytes) {
    const uint64_t room = kLargestChunkBytes - kChunkHeaderBytes - kChunkTrailerBytes;
    // Subtracting only after the first test has passed keeps room - componentBytes from wrapping.
    return componentBytes <= room && controllerBytes <= room - componentBytes;
}

} // namespace pendrel
