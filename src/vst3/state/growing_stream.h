// The stream a save is written into. Plug-ins write large states in small
// pieces; the SDK's MemoryStream reallocates (and so copies) its buffer every
// 4 KiB, which makes such a save quadratic. This stream reserves address space
// for the largest chunk the host can take once, and commits pages as the state
// grows: the buffer never moves and nothing is copied twice.
//
// Everything a plug-in sees is MemoryStream's own read, seek and tell, on the
// same bytes, size and positions. The buffer is not malloc'd: of MemoryStream's
// own resizing members (setSize, truncate, detachData) none may be called.
#pragma once

#include <public.sdk/source/common/memorystream.h>

namespace pendrel {

class GrowingMemoryStream final : public Steinberg::MemoryStream {
public:
    GrowingMemoryStream() = default;
    ~GrowingMemoryStream() override;
    GrowingMemoryStream(const GrowingMemoryStream&) = delete;
    GrowingMemoryStream& operator=(const GrowingMemoryStream&) = delete;

    Steinberg::tresult PLUGIN_API write(void* buffer, Steinberg::int32 numBytes,
                                        Steinberg::int32* numBytesWritten) override;

    // Bytes writable without growing (at least getSize()).
    Steinberg::TSize capacity() const { return memorySize; }
    // A write was refused for want of room (past the largest chunk, or no
    // memory): what the stream holds is not the whole state.
    bool refusedWrite() const { return refused || allocationError; }
    // Forgets everything from `newSize` on (zeroed, so no trace of it can
    // reappear in a gap written later); the position stays within the rest.
    void cutBack(Steinberg::TSize newSize);

private:
    bool makeRoom(Steinberg::TSize required);

    char* reservation = nullptr; // the address range, while we hold one
    bool refused = false;
};

} // namespace pendrel
