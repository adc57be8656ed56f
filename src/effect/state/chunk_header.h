// The fixed header of the effect's state chunk, checked before anything of a
// chunk from outside is read. No platform dependency: fuzzed natively.
#pragma once

#include <cstddef>
#include <cstdint>

namespace pendrel {

constexpr size_t kChunkPathUnits = 520; // UTF-16 module path, NUL-terminated
constexpr size_t kChunkNameBytes = 260; // 8-bit plug-in name, NUL-terminated
constexpr size_t kChunkHeaderBytes = kChunkPathUnits * 2 + kChunkNameBytes; // 1300

enum class ChunkCheck {
    Empty,   // size 0: nothing to do
    Damaged, // too short, null, or a header field without its terminator
    Valid,   // the header can be read; the state follows at kChunkHeaderBytes
};

// Never reads outside [data, data + size).
ChunkCheck checkChunkHeader(const void* data, int64_t size);

// For a Valid chunk: whether its module path is empty (first unit 0).
bool chunkPathIsEmpty(const void* data);
// For a Valid chunk: the plug-in name field (NUL-terminated within its 260 bytes).
const char* chunkName(const void* data);

} // namespace pendrel
