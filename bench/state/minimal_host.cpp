/*
 * Takes a plug-in through a whole host life cycle in one call: module, factory, component,
 * controller, connection, state transfer, activation, then teardown. Once the module is loaded, a
 * stage runs only if the pointers it needs are non-null, so an early failure falls through to the
 * teardown, which releases whatever exists. VectorStream carries the state from component to
 * controller. FreeLibrary has to come last, because the code of each object lives in the module.
 */
#include "minimal_host.h"

#include <pluginterfaces/base/ibstream.h>
#include <pluginterfaces/base/ipluginbase.h>
#include <pluginterfaces/vst/ivstaudioprocessor.h>
#include <pluginterfaces/vst/ivstcomponent.h>
#include <pluginterfaces/vst/ivsteditcontroller.h>
#include <pluginterfaces/vst/ivstmessage.h>

#include <windows.h>

#include <cstring>
#include <vector>

using namespace Steinberg;
using namespace Steinberg::Vst;

namespace pendrel_bench {

namespace {

// A growing buffer and a cursor; nothing more.
class VectorStream final : public IBStream {
public:
    tresult PLUGIN_API queryInterface(const TUID, void** obj) override {
        *obj = nullptr;
        return kNoInterface;
    }
    // The stream lives on the caller's stack, so the count is constant and a release never deletes
    // it.
    uint32 PLUGIN_API addRef() override { return 1; }
    uint32 PLUGIN_API release() override { return 1; }
    // Clamps to what is left instead of failing: with 10 bytes and the cursor at 8, a read of 4
    // copies 2, reports 2 and still returns kResultOk. At the end the count is 0, so a reader has
    // to look at got to notice it.
    tresult PLUGIN_API read(void* buffer, int32 size, int32* got) override {
        const int64 left = static_cast<int64>(bytes.size()) - at;
        const int32 count = left < size ? static_cast<int32>(left > 0 ? left : 0) : size;
        if (count > 0) {
            std::memcpy(buffer, bytes.data() + at, static_cast<size_t>(count));
        }
        at += count;
        if (got != nullptr) {
            *got = count;
        }
        return kResultOk;
    }
    // Overwrites at the cursor and grows the buffer only when the write passes its end: 4 bytes at
    // cursor 8 of a 10-byte buffer resize it to 12.
    tresult PLUGIN_API write(void* buffer, int32 size, int32* written) override {
        if (static_cast<size_t>(at + size) > bytes.size()) {
            bytes.resize(static_cast<size_t>(at + size));
        }
        std::memcpy(bytes.data() + at, buffer, static_cast<size_t>(size));
        at += size;
        if (written != nullptr) {
            *written = size;
        }
        return kResultOk;
    }
    tresult PLUGIN_API seek(int64 pos, int32 mode, int64* result) override {
        at = mode == kIBSeekSet ? pos : mode == kIBSeekCur ? at + pos : bytes.size() + pos;
        if (result != nullptr) {
            *result = at;
        }
        return kResultOk;
    }
    tresult PLUGIN_API tell(int64* pos) override {
        *pos = at;
        return kResultOk;
    }

private:
    std::vector<char> bytes;
    int64 at = 0;
};

// A non-null result carries a reference the caller must release. Null is accepted, so a controller
// that was never made needs no check before the call.
template <class I> I* query(FUnknown* object) {
    void* face = nullptr;
    if (object == nullptr || object->queryInterface(I::iid, &face) != kResultOk) {
        return nullptr;
    }
    return static_cast<I*>(face);
}

using EntryFn = bool (*)();
using FactoryFn = IPluginFactory* (*)();

template <class Fn> Fn entry(HMODULE module, const char* name) {
    // An export that isn't there stays null through both casts, and the callers test for that.
    return reinterpret_cast<Fn>(reinterpret_cast<void (*)()>(GetProcAddress(module, name)));
}

} // namespace

bool minimalLoadAndUnload(const std::wstring& path) {
    HMODULE module = LoadLibraryExW(path.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
    if (module == nullptr) {
        return false;
    }
    if (auto initDll = entry<EntryFn>(module, "InitDll")) {
        initDll();
    }
    auto getFactory = entry<FactoryFn>(module, "GetPluginFactory");
    IPluginFactory* factory = getFactory != nullptr ? getFactory() : nullptr;
    bool ready = false;
    PClassInfo info{};
    IComponent* component = nullptr;
    IEditController* controller = nullptr;
    IAudioProcessor* processor = nullptr;
    if (factory != nullptr && factory->getClassInfo(0, &info) == kResultOk) {
        void* made = nullptr;
        // Works only if class 0 offers IComponent; otherwise component stays null and the later
        // stages are skipped.
        if (factory->createInstance(info.cid, IComponent::iid, &made) == kResultOk) {
            component = static_cast<IComponent*>(made);
        }
    }
    if (component != nullptr && component->initialize(nullptr) == kResultOk) {
        TUID controllerId = {};
        void* made = nullptr;
        if (component->getControllerClassId(controllerId) == kResultOk &&
            factory->createInstance(controllerId, IEditController::iid, &made) == kResultOk) {
            controller = static_cast<IEditController*>(made);
            controller->initialize(nullptr);
        }
    }
    IConnectionPoint* componentPoint = query<IConnectionPoint>(component);
    IConnectionPoint* controllerPoint = query<IConnectionPoint>(controller);
    // Each side learns of its peer only through its own connect, hence the two calls, and the same
    // pair again for disconnect.
    if (componentPoint != nullptr && controllerPoint != nullptr) {
        componentPoint->connect(controllerPoint);
        controllerPoint->connect(componentPoint);
    }
    if (controller != nullptr) {
        VectorStream transfer;
        if (component->getState(&transfer) == kResultOk) {
            // getState leaves the cursor behind the last byte written; without the rewind the
            // controller would read nothing.
            transfer.seek(0, IBStream::kIBSeekSet, nullptr);
            controller->setComponentState(&transfer);
        }
        processor = query<IAudioProcessor>(component);
    }
    if (processor != nullptr && processor->canProcessSampleSize(kSample32) == kResultTrue) {
        // Blocks of at most 1024 samples at 44.1 kHz. Setup and bus arrangement come before
        // setActive, as VST 3 wants them made while the component is inactive.
        ProcessSetup setup{kRealtime, kSample32, 1024, 44100.0};
        processor->setupProcessing(setup);
        SpeakerArrangement stereo = SpeakerArr::kStereo;
        processor->setBusArrangements(&stereo, 1, &stereo, 1);
        component->activateBus(kAudio, kInput, 0, true);
        component->activateBus(kAudio, kOutput, 0, true);
        component->setActive(true);
        processor->setProcessing(true);
        ready = true;

        // Undone in reverse: processing stops before the component is deactivated.
        processor->setProcessing(false);
        component->setActive(false);
    }
    if (componentPoint != nullptr && controllerPoint != nullptr) {
        componentPoint->disconnect(controllerPoint);
        controllerPoint->disconnect(componentPoint);
    }
    // These three came from query and hold references of their own, apart from those that
    // createInstance gave for component and controller.
    for (FUnknown* face :
         {static_cast<FUnknown*>(componentPoint), static_cast<FUnknown*>(controllerPoint),
          static_cast<FUnknown*>(processor)}) {
        if (face != nullptr) {
            face->release();
        }
    }
    if (component != nullptr) {
        component->terminate();
        component->release();
    }
    if (controller != nullptr) {
        controller->terminate();
        controller->release();
    }
    if (factory != nullptr) {
        factory->release();
    }
    if (auto exitDll = entry<EntryFn>(module, "ExitDll")) {
        exitDll();
    }
    FreeLibrary(module);
    return ready;
}

} // namespace pendrel_bench
