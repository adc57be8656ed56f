// The effect object: creation, faces, initialisation, rate, block size,
// activation, shutdown and destruction.
#include "effect/pendrel_plugin.h"

#include "effect/effect_scopes.h"

#include <new>

using namespace Steinberg;

namespace pendrel {

namespace {
const wchar_t kContainerClass[] = L"PENDREL_CONTAINER";
constexpr unsigned kLastReleaseWaitMs = 5000;
} // namespace

RAudioEffect* PendrelPlugin::create() {
    try {
        PendrelPlugin* effect = new PendrelPlugin();
        return effect;
    } catch (...) {
        return nullptr;
    }
}

PendrelPlugin::PendrelPlugin() : stateStream(owned(new MemoryStream())) {
    InitializeCriticalSection(&statusGuard);
    plugFrame.resizeHost = [this](int width, int height) { askHostForSize(width, height); };
}

PendrelPlugin::~PendrelPlugin() {
    // Nothing may take a reference on us any more, nor queue work that would.
    dying.store(true);
    windowThread.setTimerHook(nullptr);
    // A host that releases with the panel open, or without shutdown, must not
    // leave controls that point at us, nor the plug-in loaded. The panel and
    // the view belong to the window thread: done there.
    auto lastWork = [this] {
        noThrow([&] {
            if (browseButton != nullptr) {
                browseButton->setListener(nullptr); // a later click must not reach us
            }
            releasePanel();
        });
        noThrow([&] { unloadCurrent(); });
    };
    if (!windowThread.runAndWait(lastWork, kLastReleaseWaitMs)) {
        lastWork(); // the window thread did not answer: better here than never
    }
    windowThread.stop();
    DeleteCriticalSection(&statusGuard);
    // stateStream frees the last chunk with the members; ARPluginHelper then
    // releases editorHost and host.
}

int32_t PendrelPlugin::queryInterface(const void* iid, void** object) {
    return CRUnknown::queryInterface(iid, object);
}

int32_t PendrelPlugin::addRef() {
    return CRUnknown::addRef();
}

int32_t PendrelPlugin::release() {
    return CRUnknown::release();
}

int PendrelPlugin::init(HINSTANCE instance, int version, RHost* hostObject) {
    int ready = 0;
    noThrow([&] {
        if (ARPluginHelper::init(instance, version, hostObject) != 1) {
            return;
        }
        plugFrame.editorHost = editorHost;
        // Containers have no behaviour of their own. The result is not looked
        // at: a class registered by an earlier effect serves as well.
        WNDCLASSW windowClass{};
        windowClass.lpfnWndProc = DefWindowProcW;
        windowClass.hInstance = moduleInstance;
        windowClass.hbrBackground = static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH));
        windowClass.lpszClassName = kContainerClass;
        RegisterClassW(&windowClass);
        // The host calls init on its window thread: that is where the panel,
        // the views and the host's editor callbacks live from now on.
        if (windowThread.start(moduleInstance)) {
            windowThread.setCanRun([this] { return !stateLock.heldByCurrentThread(); });
            windowThread.setTimerHook([this] { onTimer(); });
        }
        ready = 1;
    });
    return ready;
}

void PendrelPlugin::getEffectName(RString** name) {
    noThrow([&] {
        EntryScope entry(*this);
        Serial serial(*this);
        VST3Plugin* loaded = plugin.load(std::memory_order_acquire);
        *name = loaded != nullptr ? stringFromUtf8(loaded->name()) : stringFromUtf16(L"Pendrel");
    });
}

void PendrelPlugin::setSampleRate(float rate) {
    noThrow([&] {
        EntryScope entry(*this);
        Serial serial(*this);
        sampleRate = rate;
        if (VST3Plugin* loaded = plugin.load(std::memory_order_acquire)) {
            GateHold gate(audioGate);
            loaded->sampleRate = rate;
            loaded->setupProcessing(loaded->blockSize, rate);
        }
    });
}

void PendrelPlugin::setBlockSize(int size) {
    // A block size of 0 or below is no size: the last good one stays.
    if (size <= 0) {
        return;
    }
    noThrow([&] {
        // No block can be prepared for: the last good size stays.
        if (size <= 0) {
            return;
        }
        EntryScope entry(*this);
        Serial serial(*this);
        blockSize = size;
        if (VST3Plugin* loaded = plugin.load(std::memory_order_acquire)) {
            GateHold gate(audioGate);
            loaded->blockSize = size;
            loaded->setupProcessing(size, loaded->sampleRate);
        }
    });
}

void PendrelPlugin::resume() {
    noThrow([&] {
        EntryScope entry(*this);
        Serial serial(*this);
        hostSuspended = false;
        if (VST3Plugin* loaded = plugin.load(std::memory_order_acquire)) {
            GateHold gate(audioGate);
            loaded->activate();
        }
    });
}

void PendrelPlugin::suspend() {
    noThrow([&] {
        EntryScope entry(*this);
        Serial serial(*this);
        hostSuspended = true;
        if (VST3Plugin* loaded = plugin.load(std::memory_order_acquire)) {
            GateHold gate(audioGate);
            loaded->deactivate();
        }
    });
}

void PendrelPlugin::shutdown() {
    noThrow([&] {
        EntryScope entry(*this);
        Serial serial(*this);
        unloadCurrent();
    });
}

void PendrelPlugin::unloadCurrent() {
    VST3Plugin* old = nullptr;
    {
        GateHold gate(audioGate);
        old = plugin.exchange(nullptr, std::memory_order_acq_rel);
    }
    ++generation;
    retire(old);
}

void PendrelPlugin::onTimer() {
    // Never inside a call of ours that this thread is in the middle of (a
    // plug-in's message loop), and never waiting for another thread's load.
    if (stateLock.heldByCurrentThread() || !stateLock.tryEnter()) {
        return;
    }
    noThrow([&] {
        VST3Plugin* loaded = plugin.load(std::memory_order_acquire);
        if (loaded == nullptr) {
            return;
        }
        // A plug-in that changed its latency or its buses (often from inside
        // setState or setActive, where it only asked) is switched off, set up
        // again and switched on, between two blocks.
        if (const Steinberg::int32 flags = loaded->takeRestartRequests()) {
            GateHold gate(audioGate);
            loaded->applyRestart(flags);
        }
        // Meters: the values the processor wrote reach its controller.
        loaded->publishOutputValues();
        // Edits made while no block runs (the host stopped, or suspended us)
        // reach the processor anyway. Blocks are only held off when none ran
        // since the last tick.
        const std::uint64_t blocks = loaded->blocksProcessed();
        if (blocks == idleBlocksSeen && loaded->hasPendingEdits()) {
            GateHold gate(audioGate);
            loaded->flushIfIdle(idleBlocksSeen);
        }
        idleBlocksSeen = blocks;
        // Our parameter panel shows what the controller says now (meters move).
        if (loaded->embedding && editorOpen) {
            loaded->embedding->refresh();
        }
    });
    stateLock.leave();
}

} // namespace pendrel
