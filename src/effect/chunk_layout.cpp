#include "effect/chunk_layout.h"

#include "vst3/growing_stream.h"
#include "vst3/slice_stream.h"

using namespace Steinberg;

namespace pendrel {

namespace {
// One side's state in a stream of its own; null when it has none (the SDK's
// base classes answer kNotImplemented) or its getState failed.
template <class Side> IPtr<GrowingMemoryStream> stateOf(Side* side, bool& failed) {
    auto part = owned(new GrowingMemoryStream());
    if (side == nullptr) {
        return part;
    }
    const tresult result = side->getState(part);
    if (result == kNotImplemented) {
        return nullptr;
    }
    if (result != kResultOk) {
        failed = true;
        return nullptr;
    }
    return part;
}

uint64_t sizeOf(const IPtr<GrowingMemoryStream>& part) {
    return part ? static_cast<uint64_t>(part->getSize()) : 0;
}

bool append(MemoryStream& chunk, void* bytes, uint64_t size) {
    if (size == 0) {
        return true;
    }
    int32 written = 0;
    return chunk.write(bytes, static_cast<int32>(size), &written) == kResultOk &&
           static_cast<uint64_t>(written) == size;
}
} // namespace

ChunkWrite appendPluginState(MemoryStream& chunk, VST3Plugin& plugin) {
    ChunkWrite outcome;
    // A part that ran out of room cannot be kept whole, whatever its plug-in
    // answered: the save is refused.
    auto component = stateOf(plugin.component.get(), outcome.componentFailed);
    auto controller = stateOf(plugin.controller.get(), outcome.controllerFailed);
    if ((component && component->refusedWrite()) || (controller && controller->refusedWrite())) {
        outcome.tooLarge = true;
        return outcome;
    }
    const uint64_t componentBytes = sizeOf(component);
    const uint64_t controllerBytes = sizeOf(controller);
    if (!chunkFits(componentBytes, controllerBytes)) {
        outcome.tooLarge = true;
        return outcome;
    }
    unsigned char trailer[kChunkTrailerBytes];
    encodeChunkTrailer(componentBytes, controllerBytes, trailer);
    const bool whole =
        append(chunk, component ? component->getData() : nullptr, componentBytes) &&
        append(chunk, controller ? controller->getData() : nullptr, controllerBytes) &&
        append(chunk, trailer, sizeof trailer);
    outcome.tooLarge = !whole;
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
