// The effect's state chunk: a 1300-byte header naming the module and the
// plug-in, then the component state and the controller state back to back.
#include "effect/pendrel_plugin.h"

#include "effect/chunk_header.h"
#include "effect/effect_scopes.h"
#include "effect/growing_stream.h"

#include <cstring>
#include <cwchar>

using namespace Steinberg;

namespace pendrel {

static_assert(sizeof(PendrelPlugin::modulePath) == kChunkPathUnits * 2, "chunk path field");
static_assert(sizeof(PendrelPlugin::pluginName) == kChunkNameBytes, "chunk name field");

namespace {
const char kStateSaved[] = "Plugin state saved!";
const char kStateLoaded[] = "Plugin state data loaded!";
const char kStateForeign[] = "State file does not belong to this plugin!";
const char kStateDamaged[] = "State data is damaged!";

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
        // A new stream for every save; the previous chunk's memory goes now.
        // It grows geometrically: plug-ins write large states in small pieces.
        stateStream = owned(new GrowingMemoryStream());
        VST3Plugin* loaded = plugin.load(std::memory_order_acquire);
        if (loaded != nullptr) {
            std::memset(pluginName, 0, sizeof(pluginName));
            std::memcpy(pluginName, loaded->name(), strnlen(loaded->name(), kChunkNameBytes - 1));
            zeroTail(modulePath, kModulePathUnits);
        } else {
            std::memset(pluginName, 0, sizeof(pluginName));
            std::memset(modulePath, 0, sizeof(modulePath));
        }
        stateStream->write(modulePath, sizeof(modulePath), nullptr);
        stateStream->write(pluginName, sizeof(pluginName), nullptr);
        if (loaded != nullptr) {
            if (loaded->component) {
                loaded->component->getState(stateStream);
            }
            if (loaded->controller) {
                loaded->controller->getState(stateStream);
            }
        }
        showInfo(kStateSaved);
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
    if (chunkPathIsEmpty(data)) {
        return;
    }
    auto* bytes = static_cast<char*>(const_cast<void*>(data));
    auto state = owned(new MemoryStream(bytes + kChunkHeaderBytes, size - kChunkHeaderBytes));

    if (VST3Plugin* loaded = plugin.load(std::memory_order_acquire)) {
        if (std::strcmp(chunkName(data), loaded->name()) != 0) {
            showError(kStateForeign);
            return;
        }
        loaded->loadState(state);
        showInfo(kStateLoaded);
        return;
    }

    wchar_t path[kModulePathUnits];
    std::memcpy(path, data, sizeof(path));
    zeroTail(path, kModulePathUnits);
    replacePlugin(path, true, state);
}

} // namespace pendrel
