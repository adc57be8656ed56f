#include "vst3/state/slice_stream.h"

#include <cstring>

using namespace Steinberg;

namespace pendrel {

SliceStream::SliceStream(const void* begin, int64 length)
    : bytes(static_cast<const unsigned char*>(begin)),
      size(begin != nullptr && length > 0 ? length : 0) {}

tresult PLUGIN_API SliceStream::read(void* buffer, int32 numBytes, int32* numBytesRead) {
    int32 count = 0;
    if (buffer != nullptr && numBytes > 0 && cursor < size) {
        const int64 left = size - cursor;
        count = left < numBytes ? static_cast<int32>(left) : numBytes;
        std::memcpy(buffer, bytes + cursor, static_cast<size_t>(count));
        cursor += count;
    }
    if (numBytesRead != nullptr) {
        *numBytesRead = count;
    }
    return buffer != nullptr || numBytes == 0 ? kResultOk : kInvalidArgument;
}

tresult PLUGIN_API SliceStream::write(void*, int32, int32* numBytesWritten) {
    if (numBytesWritten != nullptr) {
        *numBytesWritten = 0;
    }
    return kResultFalse;
}

tresult PLUGIN_API SliceStream::seek(int64 pos, int32 mode, int64* result) {
    int64 base = 0;
    switch (mode) {
    case kIBSeekSet:
        break;
    case kIBSeekCur:
        base = cursor;
        break;
    case kIBSeekEnd:
        base = size;
        break;
    default:
        return kInvalidArgument;
    }
    // Clamped to the part, as the SDK's fixed-size MemoryStream clamps: a
    // plug-in that skips past its end reads nothing more, never a neighbour.
    // No overflow: base is within [0, size] and size is far below the limits.
    if (pos < -base) {
        cursor = 0;
    } else if (pos > size - base) {
        cursor = size;
    } else {
        cursor = base + pos;
    }
    if (result != nullptr) {
        *result = cursor;
    }
    return kResultOk;
}

tresult PLUGIN_API SliceStream::tell(int64* pos) {
    if (pos == nullptr) {
        return kInvalidArgument;
    }
    *pos = cursor;
    return kResultOk;
}

tresult PLUGIN_API SliceStream::getStreamSize(int64& result) {
    result = size;
    return kResultOk;
}

tresult PLUGIN_API SliceStream::setStreamSize(int64) {
    return kResultFalse;
}

} // namespace pendrel
