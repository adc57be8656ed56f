/*
 * Cuts a saved chunk into the component's and the controller's bytes. splitState reads the trailer
 * from the chunk's end and believes it only when its two lengths fill the space between header and
 * trailer exactly.
 */
#include "check/state_parts.h"

#include <cstdint>

namespace host {

namespace {

constexpr size_t kHeaderBytes = 1300;
constexpr size_t kTrailerBytes = 24;
constexpr uint32_t kTrailerVersion = 1;

uint64_t readLittleEndian(const unsigned char* bytes, size_t count) {
    uint64_t value = 0;
    // Starts at the last, most significant byte: 44 then 1 gives 1 * 256 + 44 = 300. A count above
    // 8 would shift the top bytes out.
    for (size_t i = count; i > 0; --i) {
        value = (value << 8) | bytes[i - 1];
    }
    return value;
}

} // namespace

StateParts splitState(const std::vector<unsigned char>& chunk) {
    StateParts parts;
    if (chunk.size() < kHeaderBytes) {
        return parts;
    }
    const auto body = chunk.begin() + static_cast<std::ptrdiff_t>(kHeaderBytes);
    if (chunk.size() >= kHeaderBytes + kTrailerBytes) {
        const unsigned char* trailer = chunk.data() + chunk.size() - kTrailerBytes;
        const uint64_t componentBytes = readLittleEndian(trailer + 8, 8);
        const uint64_t controllerBytes = readLittleEndian(trailer + 16, 8);
        // A 1400-byte chunk leaves 76 here, so a component of 50 needs a controller of exactly 26.
        const uint64_t room = chunk.size() - kHeaderBytes - kTrailerBytes;
        // Compared so that no sum can wrap: lengths read from a foreign chunk.
        if (std::string(reinterpret_cast<const char*>(trailer), 4) == "PNDL" &&
            readLittleEndian(trailer + 4, 4) == kTrailerVersion && componentBytes <= room &&
            controllerBytes == room - componentBytes) {
            parts.hasTrailer = true;
            const auto border = body + static_cast<std::ptrdiff_t>(componentBytes);
            parts.component.assign(body, border);
            parts.controller.assign(border, border + static_cast<std::ptrdiff_t>(controllerBytes));
            return parts;
        }
    }
    parts.component.assign(body, chunk.end());
    return parts;
}

} // namespace host
