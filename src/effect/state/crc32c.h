// CRC-32C (Castagnoli, reflected polynomial 0x82F63B78): the checksum of each
// side of a saved chunk. The processor's own crc32 instruction where it has
// one (SSE4.2), eight-way tables elsewhere; both give the same value.
// No platform dependency.
#pragma once

#include <cstddef>
#include <cstdint>

namespace pendrel {

// The checksum of `size` bytes at `data`, continued from `crc` (0 to start).
uint32_t crc32c(const void* data, size_t size, uint32_t crc = 0);

// The table version alone, whatever the processor: for tests that compare.
uint32_t crc32cPortable(const void* data, size_t size, uint32_t crc = 0);

} // namespace pendrel
