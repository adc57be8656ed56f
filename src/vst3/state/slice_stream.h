// A read-only stream over a byte range that someone else owns: one side's
// part of a saved chunk. Position 0 is the start of the range and its end is
// the stream's end, so a plug-in that reads to the end, checks a length or
// seeks absolutely sees exactly the bytes it wrote. The range must outlive the
// stream's use (the restore that made it).
#pragma once

#include <base/source/fobject.h>
#include <pluginterfaces/base/ibstream.h>

namespace pendrel {

class SliceStream final : public Steinberg::FObject,
                          public Steinberg::IBStream,
                          public Steinberg::ISizeableStream {
public:
    SliceStream(const void* begin, Steinberg::int64 size);

    Steinberg::tresult PLUGIN_API read(void* buffer, Steinberg::int32 numBytes,
                                       Steinberg::int32* numBytesRead) override;
    // Refused: the bytes are not ours.
    Steinberg::tresult PLUGIN_API write(void* buffer, Steinberg::int32 numBytes,
                                        Steinberg::int32* numBytesWritten) override;
    // Relative to the part; clamped to [0, size].
    Steinberg::tresult PLUGIN_API seek(Steinberg::int64 pos, Steinberg::int32 mode,
                                       Steinberg::int64* result) override;
    Steinberg::tresult PLUGIN_API tell(Steinberg::int64* pos) override;

    Steinberg::tresult PLUGIN_API getStreamSize(Steinberg::int64& size) override;
    Steinberg::tresult PLUGIN_API setStreamSize(Steinberg::int64 size) override;

    OBJ_METHODS(SliceStream, FObject)
    DEFINE_INTERFACES
    DEF_INTERFACE(IBStream)
    DEF_INTERFACE(ISizeableStream)
    END_DEFINE_INTERFACES(FObject)
    REFCOUNT_METHODS(FObject)

private:
    const unsigned char* bytes;
    Steinberg::int64 size;
    Steinberg::int64 cursor = 0;
};

} // namespace pendrel
