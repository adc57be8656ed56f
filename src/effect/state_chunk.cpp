// The effect's state chunk: a 1300-byte header naming the module and the
// plug-in, then the component state, the controller state and a trailer with
// their lengths (chunk_trailer.h). A chunk whose plug-in cannot be loaded is
// kept as it came and handed back unchanged, so a project never loses it.
#include "effect/pendrel_plugin.h"

#include "effect/chunk_header.h"
#include "effect/chunk_layout.h"
#include "effect/effect_scopes.h"
#include "vst3/growing_stream.h"

#include <cstring>
#include <cwchar>
#include <vector>

using namespace Steinberg;

namespace pendrel {

static_assert(sizeof(PendrelPlugin::modulePath) == kChunkPathUnits * 2, "chunk path field");
static_assert(sizeof(PendrelPlugin::pluginName) == kChunkNameBytes, "chunk name field");

namespace {
const char kStateSaved[] = "Plugin state saved!";
const char kStateLoaded[] = "Plugin state data loaded!";
const char kStateForeign[] = "State file does not belong to this plugin!";
const char kStateDamaged[] = "State data is damaged!";
const char kComponentStateFailed[] = "The plugin could not save its state!";
const char kControllerStateFailed[] = "The plugin could not save its editor state!";
const char kStateTooLarge[] = "Plugin state is too large to save!";

// Text up to its terminator, zeros after it: remnants of an earlier, longer
// text must not leak into the user's project files.
void zeroTail(wchar_t* text, size_t units) {
    const size_t length = wcsnlen(text, units - 1);
    std::memset(text + length, 0, (units - length) * sizeof(wchar_t));
}
} // namespace

int PendrelPlugin::getStateChunk(void** data) {
    int size = 0;
    noThrow([&] {
        EntryScope entry(*this);
        Serial serial(*this);
        VST3Plugin* loaded = plugin.load(std::memory_order_acquire);
        if (loaded == nullptr && !keptChunk.empty()) {
            // The restored chunk whose plug-in did not load, byte for byte, in
            // a buffer of its own that lives as every chunk handed out does.
            // The status line keeps telling why it did not load.
            auto chunk = owned(new GrowingMemoryStream());
            chunk->write(keptChunk.data(), static_cast<int32>(keptChunk.size()), nullptr);
            stateStream = chunk;
            *data = stateStream->getData();
            size = static_cast<int>(stateStream->getSize());
            return;
        }
        // A new stream for every save. It grows geometrically: plug-ins write
        // large states in small pieces.
        auto chunk = owned(new GrowingMemoryStream());
        if (loaded != nullptr) {
            std::memset(pluginName, 0, sizeof(pluginName));
            std::memcpy(pluginName, loaded->name(), strnlen(loaded->name(), kChunkNameBytes - 1));
            zeroTail(modulePath, kModulePathUnits);
        } else {
            std::memset(pluginName, 0, sizeof(pluginName));
            std::memset(modulePath, 0, sizeof(modulePath));
        }
        chunk->write(modulePath, sizeof(modulePath), nullptr);
        chunk->write(pluginName, sizeof(pluginName), nullptr);
        const char* failure = nullptr;
        if (loaded != nullptr) {
            {
                // The user's last edits belong in the state even when no block
                // has carried them to the processor yet.
                GateHold gate(audioGate);
                loaded->flushPendingEdits();
            }
            const ChunkWrite outcome = appendPluginState(*chunk, *loaded);
            if (outcome.tooLarge) {
                // The previous chunk stays valid and is handed out again.
                showError(kStateTooLarge);
                *data = stateStream->getData();
                size = static_cast<int>(stateStream->getSize());
                return;
            }
            failure = outcome.componentFailed    ? kComponentStateFailed
                      : outcome.controllerFailed ? kControllerStateFailed
                                                 : nullptr;
        }
        stateStream = chunk; // the previous chunk's memory goes now
        if (failure != nullptr) {
            showError(failure);
        } else {
            showInfo(kStateSaved);
        }
        *data = stateStream->getData();
        size = static_cast<int>(stateStream->getSize());
    });
    return size;
}

void PendrelPlugin::setStateChunk(const void* data, int size) {
    noThrow([&] {
        EntryScope entry(*this);
        Serial serial(*this);
        if (mustDefer()) {
            // Asked for from inside a running load or plug-in call: applied
            // when that ends, to whatever it leaves loaded.
            Work work;
            work.kind = Work::Kind::Restore;
            if (data != nullptr && size > 0) {
                const char* bytes = static_cast<const char*>(data);
                work.chunk.assign(bytes, bytes + size);
            }
            pending = std::move(work);
            return;
        }
        pending = Work{};
        {
            FlagScope busy(loading);
            restore(data, size);
        }
        drainPending();
    });
}

void PendrelPlugin::restore(const void* data, int size) {
    switch (checkChunkHeader(data, size)) {
    case ChunkCheck::Empty:
        return;
    case ChunkCheck::Damaged:
        showError(kStateDamaged);
        return;
    case ChunkCheck::Valid:
        break;
    }
    // Another chunk replaces a kept one (the host never holds the kept buffer
    // itself: it gets copies).
    std::vector<unsigned char>().swap(keptChunk);
    if (chunkPathIsEmpty(data)) {
        return;
    }
    const ChunkParts parts = splitChunk(data, size);

    if (VST3Plugin* loaded = plugin.load(std::memory_order_acquire)) {
        if (std::strcmp(chunkName(data), loaded->name()) != 0) {
            showError(kStateForeign);
            return;
        }
        // Edits made before the restore must not land on the restored values.
        loaded->dropPendingEdits();
        applyChunkState(*loaded, parts);
        showInfo(kStateLoaded);
        return;
    }

    wchar_t path[kModulePathUnits];
    std::memcpy(path, data, sizeof(path));
    zeroTail(path, kModulePathUnits);
    replacePlugin(path, chunkName(data), true, &parts);
    if (plugin.load(std::memory_order_acquire) == nullptr) {
        // Not loadable here and now (moved, missing, unlicensed, another
        // version): the next save hands the project its chunk back.
        const auto* bytes = static_cast<const unsigned char*>(data);
        std::vector<unsigned char> kept(bytes, bytes + size);
        keptChunk.swap(kept);
    }
}

} // namespace pendrel
