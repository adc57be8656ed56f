// The stream one side of a plug-in saves its state into: to the plug-in a
// fresh, empty stream of its own (position 0 is the start of its state, its
// end is the end of what it wrote), while the bytes land directly at the end of
// the chunk being built, so a large state is not copied a second time. A
// plug-in that seeks to 0 to patch its own header patches its own bytes,
// never the chunk's header or the other side's state.
#pragma once

#include "vst3/state/growing_stream.h"

#include <base/source/fobject.h>
#include <pluginterfaces/base/ibstream.h>

namespace pendrel {

class PartStream final : public Steinberg::FObject,
                         public Steinberg::IBStream,
                         public Steinberg::ISizeableStream {
public:
    // The part begins at `target`'s current end.
    explicit PartStream(GrowingMemoryStream& target);

    // Bytes written so far (the part's size).
    Steinberg::int64 size() const;
    // Gives back what was written: the chunk ends where the part began.
    void discard();

    Steinberg::tresult PLUGIN_API read(void* buffer, Steinberg::int32 numBytes,
                                       Steinberg::int32* numBytesRead) override;
    Steinberg::tresult PLUGIN_API write(void* buffer, Steinberg::int32 numBytes,
                                        Steinberg::int32* numBytesWritten) override;
    // Relative to the part; never before its start.
    Steinberg::tresult PLUGIN_API seek(Steinberg::int64 pos, Steinberg::int32 mode,
                                       Steinberg::int64* result) override;
    Steinberg::tresult PLUGIN_API tell(Steinberg::int64* pos) override;

    Steinberg::tresult PLUGIN_API getStreamSize(Steinberg::int64& result) override;
    Steinberg::tresult PLUGIN_API setStreamSize(Steinberg::int64 size) override;

    OBJ_METHODS(PartStream, FObject)
    DEFINE_INTERFACES
    DEF_INTERFACE(IBStream)
    DEF_INTERFACE(ISizeableStream)
    END_DEFINE_INTERFACES(FObject)
    REFCOUNT_METHODS(FObject)

private:
    Steinberg::IPtr<GrowingMemoryStream> target;
    Steinberg::int64 base;
    Steinberg::int64 cursor = 0;
};

} // namespace pendrel
