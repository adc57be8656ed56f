/*
 * Computes CRC-32C over a byte range, with the SSE4.2 crc32 instruction on x86-64 processors that
 * have it and with lookup tables otherwise. The entry point asks the processor once and keeps to
 * that path. The hardware path splits longer input into three equal lanes, checksums them side by
 * side, joins the results by polynomial arithmetic and runs the remaining bytes through a single
 * lane. Checksums pass between functions in finished, inverted form; the byte loops undo the
 * inversion on entry and restore it on exit, so a result can be passed back in to continue.
 */
#include "effect/state/crc32c.h"

#include <cstring>

#if defined(__x86_64__) || defined(_M_X64)
#define PENDREL_CRC32C_SSE42 1
#include <nmmintrin.h>
#if defined(_MSC_VER)
#include <intrin.h>
#endif
#endif

namespace pendrel {

namespace {

constexpr uint32_t kPolynomial = 0x82F63B78u;

// entries[n][b] is what byte b leaves in the register after n further zero bytes. Row 0 must be
// complete before the others, since a later row pushes the previous one through one more zero byte
// by looking it up there.
struct Tables {
    uint32_t entries[8][256];
    Tables() : entries{} {
        for (uint32_t byte = 0; byte < 256; ++byte) {
            uint32_t crc = byte;
            for (int bit = 0; bit < 8; ++bit) {
                crc = (crc >> 1) ^ ((crc & 1u) != 0 ? kPolynomial : 0u);
            }
            entries[0][byte] = crc;
        }
        for (uint32_t byte = 0; byte < 256; ++byte) {
            for (int slice = 1; slice < 8; ++slice) {
                const uint32_t previous = entries[slice - 1][byte];
                entries[slice][byte] = (previous >> 8) ^ entries[0][previous & 0xFFu];
            }
        }
    }
};

const Tables& tables() {
    static const Tables instance;
    return instance;
}

// a * b modulo the polynomial, both reflected (bit 31 is x^0).
uint32_t multiplyModP(uint32_t a, uint32_t b) {
    uint32_t product = 0;
    for (uint32_t bit = 1u << 31; bit != 0; bit >>= 1) {
        if ((a & bit) != 0) {
            product ^= b;
        }
        // Multiplies b by x. A set bit 0 is x^31, which would become x^32, so the polynomial is
        // folded in to reduce it.
        b = (b & 1u) != 0 ? (b >> 1) ^ kPolynomial : b >> 1;
    }
    return product;
}

// x^(8 * bytes) modulo the polynomial: what appending `bytes` bytes does to a
// checksum.
uint32_t shiftFor(uint64_t bytes) {
    uint32_t power = 1u << 30;  // x^1
    uint32_t result = 1u << 31; // x^0
    // Square and multiply: power runs through x^1, x^2, x^4 and so on. For one byte, bits is 8, so
    // three squarings reach x^8 and the result is 1 << 23.
    for (uint64_t bits = bytes * 8; bits != 0; bits >>= 1) {
        if ((bits & 1u) != 0) {
            result = multiplyModP(result, power);
        }
        power = multiplyModP(power, power);
    }
    return result;
}

// The checksum of A followed by B, from the checksums of each and B's length.
uint32_t combine(uint32_t crcA, uint32_t crcB, uint64_t bytesB) {
    return multiplyModP(shiftFor(bytesB), crcA) ^ crcB;
}

#ifdef PENDREL_CRC32C_SSE42
#if defined(__GNUC__)
__attribute__((target("sse4.2")))
#endif
uint32_t
crc32cHardwareLane(const unsigned char* bytes, size_t size, uint32_t crc) {
    uint64_t wide = ~crc;
    while (size >= 8) {
        uint64_t word = 0;
        // The input may start at any address, so the word is copied, not read through a cast
        // pointer.
        std::memcpy(&word, bytes, sizeof word);
        wide = _mm_crc32_u64(wide, word);
        bytes += 8;
        size -= 8;
    }
    auto narrow = static_cast<uint32_t>(wide);
    while (size > 0) {
        narrow = _mm_crc32_u8(narrow, *bytes);
        ++bytes;
        --size;
    }
    return ~narrow;
}

// Three lanes at once: the instruction's latency is three times its rate, so
// three independent chains keep it busy; their checksums are combined after.
#if defined(__GNUC__)
__attribute__((target("sse4.2")))
#endif
uint32_t
crc32cHardware(const unsigned char* bytes, size_t size, uint32_t crc) {
    constexpr size_t kLeastLane = 256;
    if (size < 3 * kLeastLane) {
        return crc32cHardwareLane(bytes, size, crc);
    }
    // Whole 8-byte words only. For 1000 bytes, 333 rounds down to 328, the lanes cover 984 and 16
    // are left for the tail.
    const size_t lane = (size / 3) & ~size_t{7};
    const unsigned char* second = bytes + lane;
    const unsigned char* third = second + lane;
    uint64_t a = ~crc;
    // Only the first lane continues the caller's checksum; the other two start as if from 0, which
    // is what combine expects.
    uint64_t b = 0xFFFFFFFFu;
    uint64_t c = 0xFFFFFFFFu;
    for (size_t at = 0; at < lane; at += 8) {
        uint64_t wordA = 0;
        uint64_t wordB = 0;
        uint64_t wordC = 0;
        std::memcpy(&wordA, bytes + at, 8);
        std::memcpy(&wordB, second + at, 8);
        std::memcpy(&wordC, third + at, 8);
        a = _mm_crc32_u64(a, wordA);
        b = _mm_crc32_u64(b, wordB);
        c = _mm_crc32_u64(c, wordC);
    }
    uint32_t joined = combine(~static_cast<uint32_t>(a), ~static_cast<uint32_t>(b), lane);
    joined = combine(joined, ~static_cast<uint32_t>(c), lane);
    return crc32cHardwareLane(third + lane, size - 3 * lane, joined);
}

bool hasCrcInstruction() {
#if defined(_MSC_VER)
    int registers[4] = {};
    __cpuid(registers, 1);
    return (registers[2] & (1 << 20)) != 0;
#else
    return __builtin_cpu_supports("sse4.2") != 0;
#endif
}
#endif

} // namespace

uint32_t crc32cPortable(const void* data, size_t size, uint32_t crc) {
    const Tables& t = tables();
    const auto* bytes = static_cast<const unsigned char*>(data);
    crc = ~crc;
    while (size >= 8) {
        // The bytes as stored, least significant first, whatever the host's order.
        uint32_t low = static_cast<uint32_t>(bytes[0]) | static_cast<uint32_t>(bytes[1]) << 8 |
                       static_cast<uint32_t>(bytes[2]) << 16 |
                       static_cast<uint32_t>(bytes[3]) << 24;
        const uint32_t high =
            static_cast<uint32_t>(bytes[4]) | static_cast<uint32_t>(bytes[5]) << 8 |
            static_cast<uint32_t>(bytes[6]) << 16 | static_cast<uint32_t>(bytes[7]) << 24;
        // The register is 32 bits wide, so it only touches the first four bytes. Byte 0 has seven
        // bytes after it in the block and uses row 7; byte 7 has none and uses row 0.
        low ^= crc;
        crc = t.entries[7][low & 0xFFu] ^ t.entries[6][(low >> 8) & 0xFFu] ^
              t.entries[5][(low >> 16) & 0xFFu] ^ t.entries[4][low >> 24] ^
              t.entries[3][high & 0xFFu] ^ t.entries[2][(high >> 8) & 0xFFu] ^
              t.entries[1][(high >> 16) & 0xFFu] ^ t.entries[0][high >> 24];
        bytes += 8;
        size -= 8;
    }
    while (size > 0) {
        crc = (crc >> 8) ^ t.entries[0][(crc ^ *bytes) & 0xFFu];
        ++bytes;
        --size;
    }
    return ~crc;
}

uint32_t crc32c(const void* data, size_t size, uint32_t crc) {
#ifdef PENDREL_CRC32C_SSE42
    static const bool hardware = hasCrcInstruction();
    if (hardware) {
        return crc32cHardware(static_cast<const unsigned char*>(data), size, crc);
    }
#endif
    return crc32cPortable(data, size, crc);
}

} // namespace pendrel
