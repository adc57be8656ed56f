#include "vst3/state/growing_stream.h"

#include <windows.h>

#include <cstdint>
#include <cstring>

using namespace Steinberg;

namespace pendrel {

namespace {
// The host takes a chunk's size as a 32-bit signed integer: no chunk is larger.
constexpr TSize kReservedBytes = TSize{INT32_MAX} + 1;
constexpr TSize kCommitStep = 64 * 1024;
} // namespace

GrowingMemoryStream::~GrowingMemoryStream() {
    if (reservation != nullptr) {
        VirtualFree(reservation, 0, MEM_RELEASE);
        if (memory == reservation) {
            memory = nullptr; // not for MemoryStream's free()
        }
    }
}

tresult PLUGIN_API GrowingMemoryStream::write(void* buffer, int32 numBytes,
                                              int32* numBytesWritten) {
    if (!allocationError && buffer != nullptr && cursor + numBytes > memorySize) {
        if (!makeRoom(cursor + numBytes)) {
            refused = true;
            if (numBytesWritten != nullptr) {
                *numBytesWritten = 0;
            }
            return kOutOfMemory;
        }
    }
    // Within the committed pages MemoryStream never reallocates.
    return MemoryStream::write(buffer, numBytes, numBytesWritten);
}

void GrowingMemoryStream::cutBack(TSize newSize) {
    if (newSize < 0 || newSize >= size) {
        return;
    }
    if (memory != nullptr) {
        std::memset(memory + newSize, 0, static_cast<size_t>(size - newSize));
    }
    size = newSize;
    if (cursor > size) {
        cursor = size;
    }
}

bool GrowingMemoryStream::makeRoom(TSize required) {
    if (memory == nullptr && reservation == nullptr) {
        reservation = static_cast<char*>(
            VirtualAlloc(nullptr, static_cast<SIZE_T>(kReservedBytes), MEM_RESERVE, PAGE_NOACCESS));
        if (reservation == nullptr) {
            return true; // no address space: MemoryStream's own growth, malloc'd
        }
    }
    if (reservation == nullptr || (memory != nullptr && memory != reservation)) {
        return true; // a malloc'd buffer: MemoryStream grows it
    }
    if (required > kReservedBytes) {
        return false;
    }
    // Geometric steps keep the number of commits small; committed pages are
    // only backed by memory once they are touched.
    TSize wanted = memorySize * 2;
    if (wanted < required) {
        wanted = required;
    }
    wanted = (wanted + kCommitStep - 1) / kCommitStep * kCommitStep;
    if (wanted > kReservedBytes) {
        wanted = kReservedBytes;
    }
    if (VirtualAlloc(reservation, static_cast<SIZE_T>(wanted), MEM_COMMIT, PAGE_READWRITE) ==
        nullptr) {
        return false;
    }
    memory = reservation;
    memorySize = wanted;
    ownMemory = true; // an owning stream: seeks are not clamped to the buffer
    return true;
}

} // namespace pendrel
