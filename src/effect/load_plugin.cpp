// Replacing the loaded plug-in, and the work queued while another load runs.
//
// A new plug-in is built completely before anyone can reach it: loaded, wired,
// set up, given its saved state and activated. Only then is it swapped in,
// under the audio gate, for a few instructions; the old one is torn down after
// the swap, when no block can reach it any more. Blocks that come meanwhile go
// through the old plug-in (or pass through when there is none).
#include "effect/pendrel_plugin.h"

#include "effect/state/chunk_layout.h"
#include "effect/threads/effect_scopes.h"
#include "effect/threads/keep_loaded.h"
#include "effect/editor/embed_view.h"

#include <cwchar>
#include <memory>
#include <optional>
#include <string>

namespace pendrel {

namespace {
// Where a plug-in moved to by itself says why: the user may wonder.
const char* separateText(const PlaceChoice& choice) {
    if (choice.setting && choice.reason == SeparateReason::crashed) {
        return " plugin loaded in a separate process (it crashed here before)!";
    }
    if (choice.setting && choice.reason == SeparateReason::hung) {
        return " plugin loaded in a separate process (it stopped responding here before)!";
    }
    return " plugin loaded in a separate process!";
}

std::string loadedText(const VST3Plugin& plugin, const PlaceChoice& choice) {
    if (plugin.isInstrument()) {
        return std::string(plugin.name()) + " is an instrument: it gets no notes!";
    }
    return std::string(plugin.name()) + (plugin.place() == PluginPlace::separateProcess
                                             ? separateText(choice)
                                             : " plugin loaded!");
}

// A record left behind after a crash is pointed at by its plug-in (the host
// context, the frame its view holds, our subclass and window procedures), and
// all of it is code of this library: the library stays until the process ends.
void letGo(VST3Plugin*& plugin) {
    if (unloadPlugin(plugin)) {
        keepLibraryLoaded();
    }
}
} // namespace

void PendrelPlugin::loadPlugin(bool attachEditor, const char* className) {
    std::string name = className != nullptr ? className : "";
    recordEntry([this, name = std::move(name), attachEditor] {
        stateLock.assertHeld();
        requestLoad(std::wstring(record.modulePath, wcsnlen(record.modulePath, kModulePathUnits)),
                    name, attachEditor);
    });
}

void PendrelPlugin::requestLoad(std::wstring path, std::string className, bool attachEditor) {
    Work work;
    work.kind = Work::Kind::Load;
    work.path = std::move(path);
    work.className = std::move(className);
    work.attachEditor = attachEditor;
    record.pending = std::move(work);
    if (!mustDefer()) {
        drainPending();
    }
}

bool PendrelPlugin::mustDefer() const {
    // A call of ours from inside a plug-in call of ours on this thread: the
    // outer one still has the old record on its stack.
    return record.loading || stateLock.depthOfCurrentThread() > 1;
}

void PendrelPlugin::drainPending() {
    // The work first: a plug-in it loads is given the host's words as it
    // loads. What the host said meanwhile comes after, from outside any call.
    for (;;) {
        if (record.pending.kind != Work::Kind::None) {
            const Work work = std::move(record.pending);
            record.pending = Work{};
            FlagScope busy(record.loading);
            runWork(work);
            continue;
        }
        if (!record.due.any() || mustDefer()) {
            return;
        }
        applyHostSettings();
    }
}

void PendrelPlugin::runWork(const Work& work) {
    switch (work.kind) {
    case Work::Kind::Load:
        // Loading another plug-in gives up a chunk kept from a failed restore,
        // and the last good one of the plug-in before.
        std::vector<unsigned char>().swap(record.keptChunk);
        forgetGood();
        replacePlugin(work.path.c_str(), work.className.c_str(), work.attachEditor, nullptr);
        break;
    case Work::Kind::Restore:
        restore(work.chunk.data(), static_cast<int>(work.chunk.size()), nullptr);
        break;
    case Work::Kind::Unload:
        unloadCurrent();
        break;
    case Work::Kind::None:
        break;
    }
}

void PendrelPlugin::replacePlugin(const wchar_t* path, const char* className, bool attachEditor,
                                  const ChunkParts* state) {
    std::wmemset(record.modulePath, 0, kModulePathUnits);
    std::wmemcpy(record.modulePath, path, wcsnlen(path, kModulePathUnits - 1));

    // Where it runs is decided before any of its code runs: a class that
    // crashed here before may crash in its DllMain again.
    ClassKey key = loadKey(record.modulePath, className);
    const PlaceChoice choice = choosePlace(key);

    auto fresh = std::make_unique<VST3Plugin>();
    fresh->pluginThread().moveTo(windowRole.thread());
    bool made = false;
    bool stateUnread = false; // its component refused the state it was given
    {
        fresh->checkThread("a load");
        try {
            made = fresh->loadModule(record.modulePath, className, *this, choice.place);
        } catch (...) {
            made = false;
        }
        // The module table tells a crash in DllMain or InitDll only by its text.
        const bool moduleCrashed = !made && status.statusText() == kPluginCrashedText;
        if (fresh->name()[0] != '\0') {
            key.name = fresh->name();
        }
        if (made) {
            fresh->setupProcessing(record.blockSize, fresh->sampleRate());
            fresh->setupProcessing(record.blockSize, record.sampleRate);
            // Before activation: plug-ins size oversampling, FFTs or lookahead
            // from their state in setActive(true).
            if (state != nullptr) {
                stateUnread = !applyChunkState(*fresh, *state);
            }
            // A host that suspended the effect resumes it when it wants blocks.
            if (!record.hostSuspended) {
                fresh->activate();
            }
            if (fresh->crashed()) {
                showError(fresh->switchedOffText());
                made = false;
            }
        }
        if (!made && (moduleCrashed || fresh->crashed()) &&
            choice.place == PluginPlace::inProcess) {
            recordSwitchOff(key, classIdText(fresh->loadedClass().cid), fresh->stoppedResponding());
        }
        if (!made) {
            // A record that crashed is left behind (unloadPlugin), never torn down.
            VST3Plugin* failed = fresh.release();
            letGo(failed);
        } else {
            record.loadedKey = key;
            record.loadedPlace = choice;
        }
    }

    // Published only now: nothing else sees a record that is half built.
    VST3Plugin* current = fresh.release();
    VST3Plugin* old = nullptr;
    {
        BlockHold hold(*this);
        old = exchange(current, hold);
    }
    const std::uint64_t swapped = ++record.generation;
    publishLoaded();
    retire(old);

    if (current == nullptr) {
        record.modulePath[0] = L'\0';
        askHostForSize(kEmptyPanelWidth, kEmptyPanelHeight);
        notifyHost();
        return;
    }
    // A refused setup or a failed activation showed its error while the
    // plug-in was built: that text stays on show.
    const bool refused = current->setupRefused() || (!record.hostSuspended && !current->isActive());
    if (!refused) {
        showInfo(current->name());
    }
    notifyHost();
    if (attachEditor) {
        embedLater(swapped);
    }
    // A crash while its view was embedded switches it off on the way out.
    if (refused || current->crashed()) {
        return;
    }
    if (stateUnread) {
        showError(kStateUnreadableText);
        return;
    }
    showLoaded(*current);
}

void PendrelPlugin::showLoaded(VST3Plugin& current) {
    const std::string text = loadedText(current, record.loadedPlace);
    if (current.isInstrument()) {
        // It loads (a generator may need no notes), but a green text would
        // promise sound that never comes.
        showError(text.c_str());
    } else {
        showInfo(text.c_str());
    }
}

void PendrelPlugin::retire(VST3Plugin* old) {
    if (old == nullptr) {
        return;
    }
    // An embedded view or panel is a window of the window thread: it goes
    // there, and the record with it.
    std::optional<PluginThreadLend> lend;
    if (!windowThread.isCurrent()) {
        // Where a window thread without a loop let this thread do the work.
        if (windowThread.started() && windowThread.hasDispatched() && !windowThread.hasNoLoop() &&
            !dying.load()) {
            windowThread.post([this, alive = KeepAlive(*this), old]() mutable {
                windowRole.check("an unload");
                letGo(old);
            });
            return;
        }
        lend.emplace();
    }
    letGo(old);
}

void PendrelPlugin::embedLater(std::uint64_t swapped) {
    windowWork([this, swapped] {
        windowRole.check("an embedding");
        embedCurrent(swapped);
    });
}

void PendrelPlugin::embedCurrent(std::uint64_t swapped) {
    Steinberg::ViewRect rect{};
    bool haveView = false;
    {
        Serial serial(*this);
        VST3Plugin* current = loaded();
        // The panel may have closed, or opened and embedded it itself, or
        // another load may have replaced it, since this was asked for.
        if (!panel.editorOpen || panel.containerWindow == nullptr || current == nullptr ||
            swapped != record.generation) {
            return;
        }
        current->checkThread("an embedding");
        if (current->showsEditor()) {
            return;
        }
        rect = embedView(*current, plugFrame, panel.containerWindow);
        // Its editor, or our parameter panel in place of one; a view that
        // crashed goes with its plug-in.
        haveView = current->showsEditor() && !current->crashed();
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
