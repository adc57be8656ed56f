// The effect object: creation, faces, initialisation, rate, block size,
// activation, shutdown and destruction.
#include "effect/pendrel_plugin.h"

#include "effect/no_throw.h"
#include "vst3/critical_section.h"

#include <new>

using namespace Steinberg;

namespace pendrel {

namespace {
const wchar_t kContainerClass[] = L"PENDREL_CONTAINER";
}

RAudioEffect* PendrelPlugin::create() {
    try {
        PendrelPlugin* effect = new PendrelPlugin();
        return effect;
    } catch (...) {
        return nullptr;
    }
}

PendrelPlugin::PendrelPlugin() : stateStream(owned(new MemoryStream())) {
    InitializeCriticalSection(&lock);
}

PendrelPlugin::~PendrelPlugin() {
    // A host that releases without shutdown must not leak the plug-in.
    noThrow([&] { shutdown(); });
    DeleteCriticalSection(&lock);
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
        ready = 1;
    });
    return ready;
}

void PendrelPlugin::getEffectName(RString** name) {
    noThrow([&] {
        VST3Plugin* loaded = plugin.load(std::memory_order_acquire);
        *name = loaded != nullptr ? stringFromUtf8(loaded->name()) : stringFromUtf16(L"Pendrel");
    });
}

void PendrelPlugin::setSampleRate(float rate) {
    noThrow([&] {
        sampleRate = rate;
        ScopedLock guard(lock);
        if (VST3Plugin* loaded = plugin.load(std::memory_order_acquire)) {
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
        blockSize = size;
        ScopedLock guard(lock);
        if (VST3Plugin* loaded = plugin.load(std::memory_order_acquire)) {
            loaded->blockSize = size;
            loaded->setupProcessing(size, loaded->sampleRate);
        }
    });
}

void PendrelPlugin::resume() {
    noThrow([&] {
        ScopedLock guard(lock);
        if (VST3Plugin* loaded = plugin.load(std::memory_order_acquire)) {
            loaded->activate();
        }
    });
}

void PendrelPlugin::suspend() {
    noThrow([&] {
        ScopedLock guard(lock);
        if (VST3Plugin* loaded = plugin.load(std::memory_order_acquire)) {
            loaded->deactivate();
        }
    });
}

void PendrelPlugin::shutdown() {
    noThrow([&] {
        ScopedLock guard(lock);
        VST3Plugin* loaded = plugin.exchange(nullptr, std::memory_order_acq_rel);
        unloadPlugin(loaded);
    });
}

} // namespace pendrel
