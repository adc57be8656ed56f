/*
 * Maps a plug-in's positions onto a chunk by adding a base fixed at construction. Reads and writes
 * first move the chunk's own position to base plus cursor, then advance the cursor by the bytes
 * really transferred, so a refused write leaves it in place.
 */
#include "vst3/state/part_stream.h"

using namespace Steinberg;

namespace pendrel {

PartStream::PartStream(GrowingMemoryStream& chunk) : target(&chunk), base(chunk.getSize()) {}

// Measured to the chunk's end, so it holds only while nothing else is appended behind this part.
int64 PartStream::size() const {
    return target->getSize() - base;
}

void PartStream::discard() {
    target->cutBack(base);
    cursor = 0;
}

tresult PLUGIN_API PartStream::read(void* buffer, int32 numBytes, int32* numBytesRead) {
    int32 got = 0;
    target->seek(base + cursor, kIBSeekSet, nullptr);
    const tresult result = target->read(buffer, numBytes, &got);
    cursor += got;
    if (numBytesRead != nullptr) {
        *numBytesRead = got;
    }
    return result;
}

tresult PLUGIN_API PartStream::write(void* buffer, int32 numBytes, int32* numBytesWritten) {
    int32 written = 0;
    target->seek(base + cursor, kIBSeekSet, nullptr);
    const tresult result = target->write(buffer, numBytes, &written);
    cursor += written;
    if (numBytesWritten != nullptr) {
        *numBytesWritten = written;
    }
    return result;
}

// May go past the end but not below 0: with the cursor at 10, kIBSeekCur by -30 gives 0. An
// unknown mode leaves the cursor alone.
tresult PLUGIN_API PartStream::seek(int64 pos, int32 mode, int64* result) {
    int64 at = 0;
    switch (mode) {
    case kIBSeekSet:
        at = pos;
        break;
    case kIBSeekCur:
        at = cursor + pos;
        break;
    case kIBSeekEnd:
        at = size() + pos;
        break;
    default:
        return kInvalidArgument;
    }
    // The chunk's header and the other side's state lie before the part.
    cursor = at < 0 ? 0 : at;
    if (result != nullptr) {
        *result = cursor;
    }
    return kResultOk;
}

tresult PLUGIN_API PartStream::tell(int64* pos) {
    if (pos == nullptr) {
        return kInvalidArgument;
    }
    *pos = cursor;
    return kResultOk;
}

tresult PLUGIN_API PartStream::getStreamSize(int64& result) {
    result = size();
    return kResultOk;
}

// Refused: the part grows through write() alone.
tresult PLUGIN_API PartStream::setStreamSize(int64) {
    return kResultFalse;
}

} // namespace pendrel
