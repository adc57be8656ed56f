/*
 * Splits a saved chunk into its two states and encodes the trailer that makes the split possible.
 * splitChunk looks for the trailer at the chunk's end, version 2 before version 1, and falls back
 * to one undivided state when neither fits. The parts point into the caller's buffer, which must
 * outlive them. encodeChunkTrailer and readTrailer have to agree on each offset.
 */
#include "effect/state/chunk_trailer.h"

#include "effect/state/crc32c.h"

#include <cstring>

namespace pendrel {

namespace {
const unsigned char kMagic[4] = {'P', 'N', 'D', 'L'};

void put(unsigned char* target, uint64_t value, int bytes) {
    // Least significant byte first, whatever the machine's byte order: 1300 (0x514) in 4 bytes
    // becomes 14 05 00 00.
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

// Whether the last `trailerBytes` of the states are a trailer of `version`
// whose lengths fill the room before it exactly.
bool readTrailer(const unsigned char* states, uint64_t stateBytes, size_t trailerBytes,
                 uint32_t version, uint64_t& component, uint64_t& controller) {
    // Without this check the subtractions below would wrap and point outside the states.
    if (stateBytes < trailerBytes) {
        return false;
    }
    const unsigned char* trailer = states + stateBytes - trailerBytes;
    const uint64_t room = stateBytes - trailerBytes;
    // Counted from the trailer's end, which suits both sizes: offsets 16 and 24 of 32 bytes, 8 and
    // 16 of 24. Both outputs are set even when the answer is false, so they mean something only
    // after true.
    component = get(trailer + trailerBytes - 16, 8);
    controller = get(trailer + trailerBytes - 8, 8);
    // Each length alone within the room first: their sum cannot wrap then.
    return std::memcmp(trailer, kMagic, sizeof kMagic) == 0 && get(trailer + 4, 4) == version &&
           component <= room && controller <= room && component + controller == room;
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
    // The answer for a chunk without a trailer, set first and narrowed below once one is found.
    parts.component = bytes + kChunkHeaderBytes;
    parts.componentBytes = states;
    uint64_t component = 0;
    uint64_t controller = 0;
    if (readTrailer(parts.component, states, kChunkTrailerBytes, 2, component, controller)) {
        parts.trailerVersion = 2;
        const unsigned char* trailer = parts.component + states - kChunkTrailerBytes;
        // readTrailer has shown that both lengths lie within the states, so the checksums stay
        // inside the chunk. For states of 48 bytes with lengths 10 and 6, the trailer starts at 16
        // and the controller's bytes at 10.
        parts.componentDamaged =
            crc32c(parts.component, static_cast<size_t>(component)) != get(trailer + 8, 4);
        parts.controllerDamaged = crc32c(parts.component + component,
                                         static_cast<size_t>(controller)) != get(trailer + 12, 4);
    } else if (readTrailer(parts.component, states, kChunkTrailerV1Bytes, 1, component,
                           controller)) {
        // This trailer holds no checksums, so both damaged flags stay false.
        parts.trailerVersion = 1;
    } else {
        return parts;
    }
    parts.hasTrailer = true;
    parts.componentBytes = component;
    parts.controller = parts.component + component;
    parts.controllerBytes = controller;
    return parts;
}

void encodeChunkTrailer(uint64_t componentBytes, uint64_t controllerBytes, uint32_t componentCrc,
                        uint32_t controllerCrc, unsigned char (&trailer)[kChunkTrailerBytes]) {
    std::memcpy(trailer, kMagic, sizeof kMagic);
    put(trailer + 4, kChunkTrailerVersion, 4);
    put(trailer + 8, componentCrc, 4);
    put(trailer + 12, controllerCrc, 4);
    put(trailer + 16, componentBytes, 8);
    put(trailer + 24, controllerBytes, 8);
}

bool chunkFits(uint64_t componentBytes, uint64_t controllerBytes) {
    const uint64_t room = kLargestChunkBytes - kChunkHeaderBytes - kChunkTrailerBytes;
    // Subtracting from the room, not adding the lengths, keeps huge values from wrapping; the
    // first test keeps the subtraction from going below 0.
    return componentBytes <= room && controllerBytes <= room - componentBytes;
}

} // namespace pendrel
