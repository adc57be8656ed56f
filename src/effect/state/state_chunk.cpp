// The effect's state chunk: a 1300-byte header naming the module and the
// plug-in, then the component state, the controller state and a trailer with
// their lengths (chunk_trailer.h). A chunk whose plug-in cannot be loaded is
// kept as it came and handed back unchanged, so a project never loses it.
#include "effect/pendrel_plugin.h"

#include "effect/state/chunk_header.h"
#include "effect/state/chunk_layout.h"
#include "effect/threads/effect_scopes.h"
#include "base/critical_section.h"
#include "vst3/state/growing_stream.h"

#include <algorithm>
#include <cstring>
#include <cwchar>
#include <memory>
#include <vector>

using namespace Steinberg;

namespace pendrel {

static_assert(kModulePathUnits == kChunkPathUnits && kPluginNameBytes == kChunkNameBytes,
              "the chunk header's fields");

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

// Declared in chunk_layout.h; next to the other uses of the header fields.
std::vector<unsigned char> namingChunk(const std::wstring& path, const std::string& name) {
    wchar_t pathField[kModulePathUnits] = {};
    char nameField[kPluginNameBytes] = {};
    std::wmemcpy(pathField, path.c_str(), std::min<size_t>(path.size(), kModulePathUnits - 1));
    std::memcpy(nameField, name.c_str(), std::min<size_t>(name.size(), kPluginNameBytes - 1));
    std::vector<unsigned char> chunk(sizeof(pathField) + sizeof(nameField));
    std::memcpy(chunk.data(), pathField, sizeof(pathField));
    std::memcpy(chunk.data() + sizeof(pathField), nameField, sizeof(nameField));
    return chunk;
}

int PendrelPlugin::getStateChunk(void** data) {
    ChunkOut out;
    // Losing a project's edits is worse than a call on this thread: a save
    // the window thread does not take is read without it.
    recordEntry(
        [this, &out] {
            stateLock.assertHeld();
            out = saveChunk();
        },
        {}, [this, &out] { out = saveWithoutWindowThread(); });
    *data = out.data;
    return out.size;
}

PendrelPlugin::ChunkOut PendrelPlugin::handOut(IPtr<MemoryStream> chunk) {
    ScopedLock guard(handOff.guard);
    handOff.stateStream = std::move(chunk); // the previous chunk's memory goes now
    return ChunkOut{handOff.stateStream->getData(),
                    static_cast<int>(handOff.stateStream->getSize())};
}

PendrelPlugin::ChunkOut PendrelPlugin::handOutAgain() {
    ScopedLock guard(handOff.guard);
    return ChunkOut{handOff.stateStream->getData(),
                    static_cast<int>(handOff.stateStream->getSize())};
}

PendrelPlugin::ChunkOut PendrelPlugin::saveChunk() {
    VST3Plugin* current = loaded();
    if (!record.keptChunk.empty()) {
        // The restored chunk whose plug-in did not load, or whose state was
        // damaged, byte for byte, in a buffer of its own that lives as every
        // chunk handed out does. The status line keeps telling why.
        auto chunk = owned(new GrowingMemoryStream());
        chunk->write(record.keptChunk.data(), static_cast<int32>(record.keptChunk.size()), nullptr);
        return handOut(chunk);
    }
    // A new stream for every save. It grows geometrically: plug-ins write
    // large states in small pieces.
    auto chunk = owned(new GrowingMemoryStream());
    if (current != nullptr) {
        std::memset(record.pluginName, 0, sizeof(record.pluginName));
        std::memcpy(record.pluginName, current->name(),
                    strnlen(current->name(), kChunkNameBytes - 1));
        zeroTail(record.modulePath, kModulePathUnits);
    } else {
        std::memset(record.pluginName, 0, sizeof(record.pluginName));
        std::memset(record.modulePath, 0, sizeof(record.modulePath));
    }
    chunk->write(record.modulePath, sizeof(record.modulePath), nullptr);
    chunk->write(record.pluginName, sizeof(record.pluginName), nullptr);
    const char* failure = nullptr;
    if (current != nullptr) {
        if (current->hasPendingEdits() && !mustDefer() && !current->awaitBlockCarryingEdits()) {
            // The user's last edits belong in the state even when no block
            // has carried them to the processor yet (while the host plays,
            // the next block did). Only then is the gate held. Not from
            // inside a call of ours into the plug-in (a host that saves from
            // a message loop the plug-in runs): it is not switched on or
            // processed inside its own call; the edits wait.
            BlockHold hold(*this);
            if (!hold.blockHung()) {
                current->flushPendingEdits();
            }
        }
        const ChunkWrite outcome = appendPluginState(*chunk, *current);
        if (current->crashed()) {
            // What it wrote before it crashed is not its state: the project
            // keeps the last good chunk.
            switchOffCrashed();
            return saveChunk();
        }
        if (outcome.tooLarge) {
            // The previous chunk stays valid and is handed out again.
            showError(kStateTooLarge);
            return handOutAgain();
        }
        failure = outcome.componentFailed    ? kComponentStateFailed
                  : outcome.controllerFailed ? kControllerStateFailed
                                             : nullptr;
    }
    const ChunkOut out = handOut(chunk);
    if (failure != nullptr) {
        showError(failure);
    } else {
        if (current != nullptr) {
            // Shared with the stream handed out: no copy.
            rememberGood(out.data, static_cast<size_t>(out.size),
                         std::shared_ptr<const void>(out.data, [chunk](const void*) {}));
        }
        showInfo(kStateSaved);
    }
    return out;
}

PendrelPlugin::ChunkOut PendrelPlugin::saveWithoutWindowThread() {
    // A restore handed over and not finished yet: the project's state is that
    // chunk, whatever the plug-in holds now.
    std::shared_ptr<const std::vector<unsigned char>> underWay;
    {
        ScopedLock guard(handOff.guard);
        underWay = handOff.restoreUnderWay;
    }
    if (underWay) {
        auto chunk = owned(new GrowingMemoryStream());
        chunk->write(const_cast<unsigned char*>(underWay->data()),
                     static_cast<int32>(underWay->size()), nullptr);
        return handOut(chunk);
    }
    // The window thread is held up, but may not be inside our work: then the
    // state is read here. If it holds the record itself, we must not wait for
    // it (it may be waiting for us): the last chunk goes out again, or, when
    // none went out yet, one that names the plug-in, so the project keeps it.
    constexpr DWORD kRecordWaitMs = 250;
    if (!stateLock.enterFor(kRecordWaitMs)) {
        std::wstring path;
        std::string name;
        {
            ScopedLock guard(handOff.guard);
            if (handOff.stateStream->getSize() > 0) {
                return ChunkOut{handOff.stateStream->getData(),
                                static_cast<int>(handOff.stateStream->getSize())};
            }
            path = handOff.shownPath;
            name = handOff.shownName;
        }
        std::vector<unsigned char> naming = namingChunk(path, name);
        auto chunk = owned(new GrowingMemoryStream());
        chunk->write(naming.data(), static_cast<int32>(naming.size()), nullptr);
        return handOut(chunk);
    }
    ChunkOut out;
    noThrow([&] {
        stateLock.assertHeld();
        PluginThreadLend lend;
        out = saveChunk();
    });
    stateLock.leave();
    return out;
}

void PendrelPlugin::setStateChunk(const void* data, int size) {
    recordEntry(
        [&] {
            stateLock.assertHeld();
            restoreEntry(data, size);
        },
        [&] { return restoreLater(data, size); });
}

PendrelPlugin::RecordWork PendrelPlugin::restoreLater(const void* data, int size) {
    // The host's buffer is only lent for the call: the work may run later.
    const auto* bytes = static_cast<const unsigned char*>(data);
    auto chunk = std::make_shared<const std::vector<unsigned char>>(
        bytes, bytes + (data != nullptr && size > 0 ? size : 0));
    // Until it has been applied, a save made without the window thread hands
    // out this chunk: it is what the project holds. Only a chunk the restore
    // will take counts.
    if (checkChunkHeader(data, size) == ChunkCheck::Valid && !chunkPathIsEmpty(data)) {
        ScopedLock guard(handOff.guard);
        if (handOff.shownName.empty() || handOff.shownName == chunkName(data)) {
            handOff.restoreUnderWay = chunk;
        }
    }
    return [this, chunk] {
        stateLock.assertHeld();
        restoreEntry(chunk->data(), static_cast<int>(chunk->size()), chunk);
        ScopedLock guard(handOff.guard);
        if (handOff.restoreUnderWay == chunk) {
            handOff.restoreUnderWay = nullptr;
        }
    };
}

void PendrelPlugin::keepDamaged(const void* data, int size) {
    // Its state reaches no plug-in; the project gets it back as it came.
    const auto* bytes = static_cast<const unsigned char*>(data);
    record.keptChunk.assign(bytes, bytes + size);
    showError(kStateDamaged);
}

void PendrelPlugin::rememberGood(const void* data, size_t size, std::shared_ptr<const void> owner) {
    if (!owner) {
        // The host only lends its buffer. Restores come one after another
        // while a project loads: the memory of the last copy is written again.
        const auto* bytes = static_cast<const unsigned char*>(data);
        record.restoredCopy.assign(bytes, bytes + size);
        record.lastGood = HeldChunk{nullptr, record.restoredCopy.data(), size};
        return;
    }
    std::vector<unsigned char>().swap(record.restoredCopy);
    record.lastGood = HeldChunk{std::move(owner), static_cast<const unsigned char*>(data), size};
}

void PendrelPlugin::forgetGood() {
    record.lastGood = HeldChunk{};
    std::vector<unsigned char>().swap(record.restoredCopy);
}

void PendrelPlugin::restoreEntry(const void* data, int size,
                                 const std::shared_ptr<const void>& owner) {
    if (mustDefer()) {
        // Asked for from inside a running load or plug-in call: applied
        // when that ends, to whatever it leaves loaded.
        Work work;
        work.kind = Work::Kind::Restore;
        if (data != nullptr && size > 0) {
            const char* bytes = static_cast<const char*>(data);
            work.chunk.assign(bytes, bytes + size);
        }
        record.pending = std::move(work);
        return;
    }
    record.pending = Work{};
    {
        FlagScope busy(record.loading);
        restore(data, size, owner);
    }
    drainPending();
}

void PendrelPlugin::restore(const void* data, int size, const std::shared_ptr<const void>& owner) {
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
    std::vector<unsigned char>().swap(record.keptChunk);
    if (chunkPathIsEmpty(data)) {
        return;
    }
    const ChunkParts parts = splitChunk(data, size);

    if (VST3Plugin* current = loaded()) {
        if (std::strcmp(chunkName(data), current->name()) != 0) {
            showError(kStateForeign);
            return;
        }
        if (parts.damaged()) {
            keepDamaged(data, size);
            return;
        }
        // Edits made before the restore must not land on the restored values.
        current->dropPendingEdits();
        // Should the plug-in crash on it, the project still holds this chunk.
        rememberGood(data, static_cast<size_t>(size), owner);
        const bool read = applyChunkState(*current, parts);
        if (current->crashed()) {
            return; // switched off on the way out, with its own text
        }
        if (read && current->isInstrument()) {
            // Its state is in, but it stays silent: that is what the user
            // must keep seeing, not a green text.
            showLoaded(*current);
        } else if (read) {
            showInfo(kStateLoaded);
        } else {
            showError(kStateUnreadableText);
        }
        return;
    }

    if (parts.damaged()) {
        keepDamaged(data, size);
        return;
    }
    wchar_t path[kModulePathUnits];
    std::memcpy(path, data, sizeof(path));
    zeroTail(path, kModulePathUnits);
    replacePlugin(path, chunkName(data), true, &parts);
    if (loaded() == nullptr) {
        // Not loadable here and now (moved, missing, unlicensed, another
        // version, crashed): the next save hands the project its chunk back.
        const auto* bytes = static_cast<const unsigned char*>(data);
        std::vector<unsigned char> kept(bytes, bytes + size);
        record.keptChunk.swap(kept);
    } else {
        rememberGood(data, static_cast<size_t>(size), owner);
    }
}

} // namespace pendrel
