#include "effect/chunk_layout.h"

#include "vst3/part_stream.h"
#include "vst3/slice_stream.h"

using namespace Steinberg;

namespace pendrel {

namespace {
// One side's state, written at the chunk's end through a stream of its own.
// Its bytes count only when its getState succeeded; a side that has none (the
// SDK's base classes answer kNotImplemented) or failed adds nothing.
template <class Side> uint64_t appendSide(GrowingMemoryStream& chunk, Side* side, bool& failed) {
    if (side == nullptr) {
        return 0;
    }
    chunk.seek(0, IBStream::kIBSeekEnd, nullptr);
    auto part = owned(new PartStream(chunk));
    const tresult result = side->getState(part);
    if (result != kResultOk) {
        failed = result != kNotImplemented;
        part->discard();
        return 0;
    }
    return static_cast<uint64_t>(part->size());
}
} // namespace

ChunkWrite appendPluginState(GrowingMemoryStream& chunk, VST3Plugin& plugin) {
    ChunkWrite outcome;
    const uint64_t componentBytes =
        appendSide(chunk, plugin.component.get(), outcome.componentFailed);
    const uint64_t controllerBytes =
        appendSide(chunk, plugin.controller.get(), outcome.controllerFailed);
    unsigned char trailer[kChunkTrailerBytes];
    encodeChunkTrailer(componentBytes, controllerBytes, trailer);
    chunk.seek(0, IBStream::kIBSeekEnd, nullptr);
    int32 written = 0;
    const bool whole = chunk.write(trailer, sizeof trailer, &written) == kResultOk &&
                       written == static_cast<int32>(sizeof trailer);
    // A part that ran out of room cannot be kept whole, whatever its plug-in
    // answered: the save is refused.
    outcome.tooLarge =
        !whole || chunk.refusedWrite() || !chunkFits(componentBytes, controllerBytes);
    return outcome;
}

void applyChunkState(VST3Plugin& plugin, const ChunkParts& parts) {
    auto* component = const_cast<unsigned char*>(parts.component);
    if (!parts.hasTrailer) {
        auto stream = owned(new MemoryStream(component, static_cast<TSize>(parts.componentBytes)));
        plugin.loadState(stream);
        return;
    }
    auto componentPart =
        owned(new SliceStream(parts.component, static_cast<int64>(parts.componentBytes)));
    IPtr<SliceStream> controllerPart;
    if (parts.controllerBytes > 0) {
        controllerPart =
            owned(new SliceStream(parts.controller, static_cast<int64>(parts.controllerBytes)));
    }
    plugin.applyStateParts(componentPart, controllerPart);
}

} // namespace pendrel
