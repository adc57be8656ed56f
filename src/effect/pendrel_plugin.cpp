// The effect object: creation, faces, initialisation, rate, block size,
// activation, shutdown and the end of its life.
#include "effect/pendrel_plugin.h"

#include "effect/threads/effect_scopes.h"
#include "effect/threads/keep_loaded.h"
#include "effect/editor/panel_geometry.h"
#include "base/critical_section.h"

#include <new>
#include <optional>

using namespace Steinberg;

namespace pendrel {

RAudioEffect* PendrelPlugin::create() {
    try {
        PendrelPlugin* effect = new PendrelPlugin();
        return effect;
    } catch (...) {
        return nullptr;
    }
}

PendrelPlugin::PendrelPlugin() {
    {
        ScopedLock guard(handOff.guard);
        handOff.stateStream = owned(new MemoryStream());
    }
    plugFrame.resizeHost = [this](int width, int height) { askHostForSize(width, height); };
    plugFrame.owner = this;
}

PendrelPlugin::~PendrelPlugin() {
    // On the window thread (see lastReferenceGone). Nothing may take a
    // reference on us any more, nor queue work that would.
    dying.store(true);
    windowThread.setTimerHook(nullptr);
    // A host that releases with the panel open, or without shutdown, must not
    // leave controls that point at us, nor the plug-in loaded: the panel and
    // its windows go before the plug-in's module.
    noThrow([&] {
        windowRole.check("the effect's end");
        if (panel.browseButton) {
            panel.browseButton->setListener(nullptr); // a later click must not reach us
        }
        releasePanel();
    });
    noThrow([&] {
        Serial serial(*this);
        unloadCurrent();
    });
    if (windowThread.started() && !windowThread.isCurrent()) {
        // Ended where a window thread without a loop let it: our window stays
        // until that thread dispatches again, and its procedure is our code.
        keepLibraryLoaded();
    }
    windowThread.stop();
    // ARPluginHelper then releases editorHost and host.
}

void PendrelPlugin::lastReferenceGone() {
    dying.store(true);
    if (!runsHere()) {
        // The teardown belongs to the window thread. When it does not take it
        // in time (it waits for the releasing thread, say) it runs there
        // later, and our code must still be there then. One that never
        // dispatched yet is waited for until it shows it has no loop: work
        // queued for it holds no reference, and nothing else would end us.
        switch (windowThread.hand([this] { delete this; }, WindowThread::Untaken::waitForLoop)) {
        case WindowThread::Handed::done:
            return;
        case WindowThread::Handed::queued:
            keepLibraryLoaded();
            return;
        case WindowThread::Handed::declined:
            break; // it has no loop: we end here, and what still waited for it with us
        }
    }
    std::optional<PluginThreadLend> lend;
    if (!windowThread.isCurrent()) {
        lend.emplace();
    }
    delete this;
}

int32_t PendrelPlugin::queryInterface(const void* iid, void** object) {
    return CRUnknown::queryInterface(iid, object);
}

int32_t PendrelPlugin::addRef() {
    return CRUnknown::addRef();
}

int32_t PendrelPlugin::release() {
    // Asked before the count drops: after it, another thread may end us.
    const bool elsewhere = !runsHere();
    const int32_t remaining = CRUnknown::release();
    if (remaining > 0 && elsewhere) {
        // The host let go on another thread while work of ours still holds
        // the effect on the window thread: that work ends it, perhaps after
        // the host has freed our library.
        keepLibraryLoaded();
    }
    return remaining;
}

int PendrelPlugin::init(HINSTANCE instance, int version, RHost* hostObject) {
    int ready = 0;
    noThrow([&] {
        if (ARPluginHelper::init(instance, version, hostObject) != 1) {
            return;
        }
        plugFrame.editorHost = editorHost.get();
        // Containers have no behaviour of their own. The result is not looked
        // at: a class registered by an earlier effect serves as well.
        WNDCLASSW windowClass{};
        windowClass.lpfnWndProc = DefWindowProcW;
        windowClass.hInstance = moduleInstance;
        windowClass.hbrBackground = static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH));
        windowClass.lpszClassName = kContainerClass;
        RegisterClassW(&windowClass);
        // The host calls init on its window thread: that is where the plug-in,
        // the panel, the views and the host's editor callbacks live from now on.
        windowRole.moveTo(GetCurrentThreadId());
        plugFrame.thread.moveTo(GetCurrentThreadId());
        startWindowThread();
        ready = 1;
    });
    return ready;
}

void PendrelPlugin::getEffectName(RString** name) {
    // Read from what the last swap published: no waiting for the window thread,
    // which may be busy loading the very plug-in.
    entry([&] {
        std::string shown;
        {
            ScopedLock guard(handOff.guard);
            shown = handOff.shownName;
        }
        *name = !shown.empty() ? stringFromUtf8(shown.c_str()) : stringFromUtf16(L"Pendrel");
    });
}

void PendrelPlugin::publishLoaded() {
    VST3Plugin* current = loaded();
    std::string name = current != nullptr ? current->name() : "";
    std::wstring path = current != nullptr ? std::wstring(record.modulePath) : std::wstring();
    ScopedLock guard(handOff.guard);
    handOff.shownName.swap(name);
    handOff.shownPath.swap(path);
}

// The rate, the block size and suspend or resume are the host's words: each
// is kept in the record, and only a word that changes something reaches the
// plug-in. The same word again (hosts repeat them freely) calls nothing and
// holds no block off: setting up an active plug-in switches it off and on,
// which cuts its tails.
void PendrelPlugin::setSampleRate(float rate) {
    recordEntry([this, rate] {
        stateLock.assertHeld();
        if (rate == record.sampleRate) {
            return;
        }
        record.sampleRate = rate;
        record.due.setup = true;
        applyHostSettings();
    });
}

void PendrelPlugin::setBlockSize(int size) {
    // A block size of 0 or below is no size: the last good one stays.
    if (size <= 0) {
        return;
    }
    recordEntry([this, size] {
        stateLock.assertHeld();
        if (size == record.blockSize) {
            return;
        }
        record.blockSize = size;
        record.due.setup = true;
        applyHostSettings();
    });
}

void PendrelPlugin::resume() {
    recordEntry([this] {
        stateLock.assertHeld();
        hostSuspends(false);
    });
}

void PendrelPlugin::suspend() {
    recordEntry([this] {
        stateLock.assertHeld();
        hostSuspends(true);
    });
}

void PendrelPlugin::hostSuspends(bool suspended) {
    if (suspended == record.hostSuspended) {
        return;
    }
    record.hostSuspended = suspended;
    record.due.activation = true;
    applyHostSettings();
}

void PendrelPlugin::applyHostSettings() {
    if (mustDefer()) {
        return; // due, for drainPending at the end of the outer operation
    }
    const Record::Due due = record.due;
    record.due = Record::Due{};
    VST3Plugin* current = loaded();
    if (current == nullptr || current->crashed()) {
        return; // a plug-in loaded later is given the record's words as it loads
    }
    current->checkThread("setupProcessing");
    const bool setUp = due.setup && (current->sampleRate() != record.sampleRate ||
                                     current->blockSize() != record.blockSize);
    const bool switchOff = due.activation && record.hostSuspended && current->isActive();
    const bool switchOn = due.activation && !record.hostSuspended && !current->isActive();
    if (!setUp && !switchOff && !switchOn) {
        return;
    }
    BlockHold hold(*this);
    if (hold.blockHung()) {
        return;
    }
    // Switched off before a setup, so it is not switched on again for it.
    if (switchOff) {
        current->deactivate();
    }
    if (setUp) {
        current->setupProcessing(record.blockSize, record.sampleRate);
    }
    if (switchOn) {
        current->activate();
    }
}

void PendrelPlugin::shutdown() {
    recordEntry([this] {
        stateLock.assertHeld();
        if (mustDefer()) {
            // From inside a plug-in call of ours: the record is still in use
            // further up this thread's stack. It goes when that call is over.
            record.pending = Work{};
            record.pending.kind = Work::Kind::Unload;
            return;
        }
        unloadCurrent();
    });
}

void PendrelPlugin::unloadCurrent() {
    forgetGood();
    VST3Plugin* old = nullptr;
    {
        BlockHold hold(*this);
        old = exchange(nullptr, hold);
    }
    ++record.generation;
    publishLoaded();
    retire(old);
}

namespace {
const char kProcessFailed[] = "The plugin failed to process audio!";
} // namespace

void PendrelPlugin::followPanelSize(VST3Plugin& current) {
    Steinberg::ViewRect size{};
    if (!current.embeddedSize(size)) {
        return;
    }
    rememberViewSize(size);
    if (panel.containerWindow != nullptr) {
        SetWindowPos(panel.containerWindow, nullptr, 0, 0, size.getWidth(), size.getHeight(),
                     kContainerResizeFlags);
    }
    askHostForSize(size.getWidth(), size.getHeight() + kTopBarHeight);
}

void PendrelPlugin::onTimer() {
    // Never once the effect is ending, never inside a call of ours that this
    // thread is in the middle of (a plug-in's message loop), and never waiting
    // for another thread's load.
    if (dying.load() || stateLock.heldByCurrentThread()) {
        return;
    }
    // The host may release the effect from inside a plug-in's message loop
    // run by one of the calls below: it ends only after this tick, once the
    // lock is left (declared first, so it goes last).
    KeepAlive alive(*this);
    if (!stateLock.tryEnter()) {
        return;
    }
    noThrow([&] {
        stateLock.assertHeld();
        windowRole.check("the timer");
        VST3Plugin* current = loaded();
        if (current == nullptr) {
            return;
        }
        current->checkThread("the timer");
        // A plug-in in a worker process: what its editor did meanwhile, and
        // whether the worker still runs.
        current->serviceWorker();
        // A plug-in that changed its latency or its buses (often from inside
        // setState or setActive, where it only asked) is switched off, set up
        // again and switched on, between two blocks.
        // A reload gives the component its own state back meanwhile. New
        // titles or values are only shown in our parameter panel: no block
        // could see them, so blocks run meanwhile.
        if (const Steinberg::int32 flags = current->takeRestartRequests()) {
            if (current->restartStopsBlocks(flags)) {
                BlockHold hold(*this);
                if (hold.blockHung()) {
                    return;
                }
                current->applyRestart(flags);
            }
            if (panel.editorOpen && current->showParameters(flags)) {
                followPanelSize(*current);
            }
        }
        // Meters: the values the processor wrote reach its controller.
        current->publishOutputValues();
        // A plug-in that "does nothing" says why: once per run of failed blocks.
        if (current->takeFailedRun() && !current->crashed()) {
            showError(kProcessFailed);
        }
        // Edits made while the host is stopped reach the processor anyway.
        // Blocks are only held off when none ran since the last tick, and
        // never for a plug-in the host suspended: that one gets them when it
        // is switched on (or before a save), not on and off at every tick.
        const std::uint64_t blocks = current->blocksProcessed();
        if (blocks == panel.idleBlocksSeen && current->isActive() && current->hasPendingEdits()) {
            BlockHold hold(*this);
            if (hold.blockHung()) {
                return;
            }
            current->flushIfIdle(panel.idleBlocksSeen);
        }
        panel.idleBlocksSeen = blocks;
        // Our parameter panel shows what the controller says now (meters move).
        if (panel.editorOpen) {
            current->refreshEmbedding();
        }
    });
    // A crash in a block, or in one of the calls above, or a block that
    // hangs; then what the host asked for from inside those calls.
    noThrow([&] {
        stateLock.assertHeld();
        switchOffCrashed();
        if (!record.loading) {
            drainPending();
        }
    });
    stateLock.leave();
}

} // namespace pendrel
