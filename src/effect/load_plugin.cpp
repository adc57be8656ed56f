// Replacing the loaded plug-in, and the work queued while another load runs.
//
// A new plug-in is built completely before anyone can reach it: loaded, wired,
// set up, given its saved state and activated. Only then is it swapped in,
// under the audio gate, for a few instructions; the old one is torn down after
// the swap, when no block can reach it any more. Blocks that come meanwhile go
// through the old plug-in (or pass through when there is none).
#include "effect/pendrel_plugin.h"

#include "effect/chunk_layout.h"
#include "effect/effect_scopes.h"
#include "effect/embed_view.h"

#include <cstdio>
#include <cwchar>
#include <memory>

namespace pendrel {

namespace {
constexpr int kEmptyPanelWidth = 300;
constexpr int kEmptyPanelHeight = 42;
} // namespace

void PendrelPlugin::loadPlugin(bool attachEditor, const char* className) {
    EntryScope entry(*this);
    Serial serial(*this);
    requestLoad(std::wstring(modulePath, wcsnlen(modulePath, kModulePathUnits)),
                className != nullptr ? className : "", attachEditor);
}

void PendrelPlugin::requestLoad(std::wstring path, std::string className, bool attachEditor) {
    Work work;
    work.kind = Work::Kind::Load;
    work.path = std::move(path);
    work.className = std::move(className);
    work.attachEditor = attachEditor;
    pending = std::move(work);
    if (!mustDefer()) {
        drainPending();
    }
}

bool PendrelPlugin::mustDefer() const {
    // A call of ours from inside a plug-in call of ours on this thread: the
    // outer one still has the old record on its stack.
    return loading || stateLock.depthOfCurrentThread() > 1;
}

void PendrelPlugin::drainPending() {
    while (pending.kind != Work::Kind::None) {
        const Work work = std::move(pending);
        pending = Work{};
        FlagScope busy(loading);
        runWork(work);
    }
}

void PendrelPlugin::runWork(const Work& work) {
    switch (work.kind) {
    case Work::Kind::Load:
        // Loading another plug-in gives up a chunk kept from a failed restore.
        std::vector<unsigned char>().swap(keptChunk);
        replacePlugin(work.path.c_str(), work.className.c_str(), work.attachEditor, nullptr);
        break;
    case Work::Kind::Restore:
        restore(work.chunk.data(), static_cast<int>(work.chunk.size()));
        break;
    case Work::Kind::None:
        break;
    }
}

void PendrelPlugin::replacePlugin(const wchar_t* path, const char* className, bool attachEditor,
                                  const ChunkParts* state) {
    std::wmemset(modulePath, 0, kModulePathUnits);
    std::wmemcpy(modulePath, path, wcsnlen(path, kModulePathUnits - 1));

    auto fresh = std::make_unique<VST3Plugin>();
    bool loaded = false;
    try {
        loaded = fresh->loadModule(modulePath, className, *this);
    } catch (...) {
        loaded = false;
    }
    if (loaded) {
        fresh->blockSize = blockSize;
        fresh->setupProcessing(blockSize, fresh->sampleRate);
        fresh->sampleRate = sampleRate;
        fresh->setupProcessing(fresh->blockSize, sampleRate);
        // Before activation: plug-ins size oversampling, FFTs or lookahead
        // from their state in setActive(true).
        if (state != nullptr) {
            applyChunkState(*fresh, *state);
        }
        // A host that suspended the effect resumes it when it wants blocks.
        if (!hostSuspended) {
            fresh->activate();
        }
    } else {
        fresh.reset();
    }

    // Published only now: nothing else sees a record that is half built.
    VST3Plugin* current = fresh.release();
    VST3Plugin* old = nullptr;
    {
        GateHold gate(audioGate);
        old = plugin.exchange(current, std::memory_order_acq_rel);
    }
    const std::uint64_t swapped = ++generation;
    retire(old);

    if (current == nullptr) {
        modulePath[0] = L'\0';
        askHostForSize(kEmptyPanelWidth, kEmptyPanelHeight);
        notifyHost();
        return;
    }
    // A refused setup or a failed activation showed its error while the
    // plug-in was built: that text stays on show.
    const bool refused = current->setupRefused() || (!hostSuspended && !current->isActive());
    if (!refused) {
        showInfo(current->name());
    }
    notifyHost();
    if (attachEditor) {
        embedLater(swapped);
    }
    if (refused) {
        return;
    }
    char loadedText[sizeof(current->classInfo.name) + 32];
    std::snprintf(loadedText, sizeof(loadedText), "%s plugin loaded!", current->name());
    showInfo(loadedText);
}

void PendrelPlugin::retire(VST3Plugin* old) {
    if (old == nullptr) {
        return;
    }
    // An embedded view or panel is a window of the window thread: it goes
    // there, and the record with it.
    if ((old->view || old->embedding) && windowThread.started() && !windowThread.isCurrent() &&
        !dying.load()) {
        windowThread.post([alive = KeepAlive(*this), old]() mutable { unloadPlugin(old); });
        return;
    }
    unloadPlugin(old);
}

void PendrelPlugin::embedLater(std::uint64_t swapped) {
    windowWork([this, swapped] { embedCurrent(swapped); });
}

void PendrelPlugin::embedCurrent(std::uint64_t swapped) {
    Steinberg::ViewRect rect{};
    bool haveView = false;
    {
        Serial serial(*this);
        VST3Plugin* current = plugin.load(std::memory_order_acquire);
        // The panel may have closed, or opened and embedded it itself, or
        // another load may have replaced it, since this was asked for.
        if (!editorOpen || containerWindow == nullptr || current == nullptr ||
            swapped != generation || current->view || current->embedding) {
            return;
        }
        rect = embedView(*current, plugFrame, containerWindow);
        // Its editor, or our parameter panel in place of one.
        haveView = current->view || current->embedding;
        if (haveView) {
            rememberViewSize(rect);
        }
    }
    if (haveView) {
        askHostForSize(rect.getWidth(), rect.getHeight() + kTopBarHeight);
    } else {
        // Nothing to show (no controller): leave no black area of a larger one.
        askHostForSize(kEmptyPanelWidth, kEmptyPanelHeight);
    }
}

} // namespace pendrel
