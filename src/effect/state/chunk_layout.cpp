#include "effect/state/chunk_layout.h"

#include "effect/state/crc32c.h"
#include "vst3/state/part_stream.h"
#include "vst3/state/slice_stream.h"

using namespace Steinberg;

namespace pendrel {

namespace {
// One side's state, written at the chunk's end through a stream of its own.
// Its bytes count only when its getState succeeded; a side that has none (the
// SDK's base classes answer kNotImplemented) or failed adds nothing.
template <class Side>
uint64_t appendSide(PluginCalls& calls, GrowingMemoryStream& chunk, Side* side, bool& failed) {
    if (side == nullptr) {
        return 0;
    }
    chunk.seek(0, IBStream::kIBSeekEnd, nullptr);
    auto part = owned(new PartStream(chunk));
    const tresult result = calls([&] { return side->getState(part); }, kResultFalse);
    if (result != kResultOk) {
        failed = result != kNotImplemented;
        part->discard();
        return 0;
    }
    return static_cast<uint64_t>(part->size());
}
} // namespace

ChunkWrite appendPluginState(GrowingMemoryStream& chunk, VST3Plugin& plugin) {
    plugin.checkThread("getState");
    ChunkWrite outcome;
    const uint64_t componentBytes =
        appendSide(plugin.calls(), chunk, plugin.component(), outcome.componentFailed);
    const uint64_t controllerBytes =
        appendSide(plugin.calls(), chunk, plugin.controller(), outcome.controllerFailed);
    // Each side's checksum over the bytes as they stand in the chunk: a restore
    // hands a side whose bytes changed since to no plug-in.
    uint32_t componentCrc = 0;
    uint32_t controllerCrc = 0;
    const auto* saved = reinterpret_cast<const unsigned char*>(chunk.getData());
    const auto held = static_cast<uint64_t>(chunk.getSize());
    if (saved != nullptr && chunkFits(componentBytes, controllerBytes) &&
        kChunkHeaderBytes + componentBytes + controllerBytes <= held) {
        const unsigned char* component = saved + kChunkHeaderBytes;
        componentCrc = crc32c(component, static_cast<size_t>(componentBytes));
        controllerCrc = crc32c(component + componentBytes, static_cast<size_t>(controllerBytes));
    }
    unsigned char trailer[kChunkTrailerBytes];
    encodeChunkTrailer(componentBytes, controllerBytes, componentCrc, controllerCrc, trailer);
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

bool applyChunkState(VST3Plugin& plugin, const ChunkParts& parts) {
    auto* component = const_cast<unsigned char*>(parts.component);
    if (!parts.hasTrailer) {
        // A chunk of the header alone (a project that saved no state) holds
        // nothing to read: an empty stream would read as every value 0.
        if (parts.componentBytes == 0) {
            return true;
        }
        auto stream = owned(new MemoryStream(component, static_cast<TSize>(parts.componentBytes)));
        return plugin.loadState(stream);
    }
    IPtr<SliceStream> componentPart;
    if (parts.componentBytes > 0) {
        componentPart =
            owned(new SliceStream(parts.component, static_cast<int64>(parts.componentBytes)));
    }
    IPtr<SliceStream> controllerPart;
    if (parts.controllerBytes > 0) {
        controllerPart =
            owned(new SliceStream(parts.controller, static_cast<int64>(parts.controllerBytes)));
    }
    return plugin.applyStateParts(componentPart, controllerPart);
}

} // namespace pendrel
