// Loading a module into a VST3Plugin: entry points, the chosen effect class,
// component, controller, connection, processor, the 32-bit processing setup
// and the buses.
#include "vst3/effect_classes.h"
#include "vst3/growing_stream.h"
#include "vst3/module_cache.h"
#include "vst3/module_path.h"
#include "vst3/vst3_plugin.h"

#include <cstring>
#include <vector>

using namespace Steinberg;
using namespace Steinberg::Vst;

namespace pendrel {

namespace {
constexpr int32 kLoadBlockSize = 1024;
using GetPluginFactoryFn = IPluginFactory* (*)();

// GetProcAddress gives a generic function pointer; going through void(*)()
// keeps -Wcast-function-type quiet about the real signature.
template <class Fn> Fn entryPoint(HMODULE module, const char* name) {
    return reinterpret_cast<Fn>(reinterpret_cast<void (*)()>(GetProcAddress(module, name)));
}

// Class info is outside input: a plug-in may fill a field to the last byte.
template <size_t N> void forceTerminator(char (&text)[N]) {
    text[N - 1] = '\0';
}

// createInstance that counts only "kResultOk with an object"; an object handed
// back with a failure result is released here, while its module is loaded.
template <class I> Ref<I> createObject(IPluginFactory* factory, const TUID classId) {
    void* object = nullptr;
    const tresult result = factory->createInstance(classId, I::iid, &object);
    Ref<I> created = owned(static_cast<I*>(object));
    if (result != kResultOk) {
        created = nullptr;
    }
    return created;
}

template <class I> Ref<I> queryFace(FUnknown* object) {
    if (object == nullptr) {
        return nullptr;
    }
    return FUnknownPtr<I>(object);
}

const char kNotADll[] = "Selected file is not a dll!";
const char kNoFactory[] = "Selected file is not a VST3 plugin!";
const char kNotAnEffect[] = "Selected plugin is not a VST Effect!";
const char kNoSuchClass[] = "The plugin named in the state was not found in this file!";
const char kNoComponent[] = "Cannot create instance of IComponent object!";
const char kComponentInitFailed[] = "ProcessorComponent initialization failed!";
const char kControllerInitFailed[] = "EditController initialization failed!";
const char kNoController[] = "Cannot create instance of IEditController object!";
const char kNoProcessor[] = "Cannot create instance of IAudioProcessor object!";
const char kNo32Bit[] = "Plugin does not support 32bit samples!";
const char kNoFormat[] = "Plugin does not support current audio format!";
} // namespace

bool VST3Plugin::fail(IStatusDisplay& status, const char* text) {
    status.showError(text);
    failureTail();
    return false;
}

void VST3Plugin::freeModule(bool callExitDll) {
    // Shared with every other instance of the same file: the last one out
    // ends it.
    releaseModule(module, callExitDll);
    module = nullptr;
}

void VST3Plugin::failureTail() {
    factory = nullptr;
    freeModule(true);
}

void VST3Plugin::releaseComponent() {
    // initialize() succeeded on every component that gets here, and VST 3 pairs
    // it with terminate(): a plug-in frees what initialize() took there.
    if (component) {
        component->terminate();
    }
    component = nullptr;
}

void VST3Plugin::undoControllerSide() {
    if (componentConnection && controllerConnection) {
        componentConnection->disconnect(controllerConnection);
        controllerConnection->disconnect(componentConnection);
    }
    componentConnection = nullptr;
    controllerConnection = nullptr;
    if (controller && controller.get() != queryFace<IEditController>(component).get()) {
        controller->terminate();
    }
    controller = nullptr;
}

void VST3Plugin::reserveParameterQueues() {
    // Queues for every parameter the controller declares (bounded for plug-ins
    // with huge parameter sets), so blocks that carry them do not allocate.
    constexpr int32 kMostQueues = 65536;
    constexpr size_t kPointsPerQueue = 4;
    int32 count = controller ? controller->getParameterCount() : 0;
    if (count <= 0) {
        return;
    }
    if (count > kMostQueues) {
        count = kMostQueues;
    }
    inputChanges.reserve(static_cast<size_t>(count), kPointsPerQueue);
    outputChanges.reserve(static_cast<size_t>(count), kPointsPerQueue);
    pendingChanges.reserve(static_cast<size_t>(count), 1);

    // A slot for every parameter's last reported value: which of them a
    // processor reports back is not declared reliably.
    std::vector<ParamID> ids;
    ids.reserve(static_cast<size_t>(count));
    for (int32 i = 0; i < count; ++i) {
        ParameterInfo info{};
        if (controller->getParameterInfo(i, info) == kResultOk) {
            ids.push_back(info.id);
        }
    }
    outputValues.build(ids);
}

bool VST3Plugin::loadModule(const wchar_t* path, const char* className, IStatusDisplay& status) {
    this->status = &status;
    // A bundle folder names the binary inside it; the module table loads an
    // absolute path with its own folder searched first, so DLLs shipped beside
    // the binary resolve.
    const std::wstring file = resolveModulePath(path);
    ModuleOpen outcome = ModuleOpen::notLoaded;
    module = acquireModule(file.c_str(), outcome);
    if (module == nullptr) {
        status.showError(outcome == ModuleOpen::initFailed ? kNoFactory : kNotADll);
        return false;
    }

    auto getPluginFactory = entryPoint<GetPluginFactoryFn>(module, "GetPluginFactory");
    if (getPluginFactory == nullptr) {
        status.showError(kNoFactory);
        freeModule(false);
        return false;
    }
    factory = owned(getPluginFactory());
    if (!factory) {
        return fail(status, kNoFactory);
    }
    factory->getFactoryInfo(&factoryInfo);
    if ((factoryInfo.flags & PFactoryInfo::kComponentNonDiscardable) != 0) {
        // Its code may still run (threads, timers, hooks) after terminate.
        keepModuleLoaded(module);
    }
    forceTerminator(factoryInfo.vendor);
    forceTerminator(factoryInfo.url);
    forceTerminator(factoryInfo.email);
    if (!chooseEffectClass(factory, className, classInfo)) {
        const bool named = className != nullptr && className[0] != '\0';
        return fail(status, named ? kNoSuchClass : kNotAnEffect);
    }

    component = createObject<IComponent>(factory, classInfo.cid);
    if (!component) {
        return fail(status, kNoComponent);
    }
    if (component->initialize(hostContext.asUnknown()) != kResultOk) {
        component = nullptr; // not initialised: nothing to terminate
        return fail(status, kComponentInitFailed);
    }

    // The controller: the component itself, or a class of its own.
    controller = queryFace<IEditController>(component);
    if (!controller) {
        TUID controllerId = {};
        if (component->getControllerClassId(controllerId) == kResultOk) {
            controller = createObject<IEditController>(factory, controllerId);
            if (controller && controller->initialize(hostContext.asUnknown()) != kResultOk) {
                status.showError(kControllerInitFailed);
                controller = nullptr;
            }
        }
    }
    if (!controller) {
        releaseComponent();
        return fail(status, kNoController);
    }
    controller->setComponentHandler(&hostContext);

    componentConnection = queryFace<IConnectionPoint>(component);
    controllerConnection = queryFace<IConnectionPoint>(controller);
    if (componentConnection.get() == controllerConnection.get()) {
        // One object as both sides has no peer to talk to.
        componentConnection = nullptr;
        controllerConnection = nullptr;
    }
    if (componentConnection && controllerConnection) {
        componentConnection->connect(controllerConnection);
        controllerConnection->connect(componentConnection);
    }

    // Tell the controller what the component holds now. The growing stream:
    // a large state written in small pieces must not be copied over and over.
    {
        auto transfer = owned(new GrowingMemoryStream());
        if (component->getState(transfer) == kResultOk) {
            transfer->seek(0, IBStream::kIBSeekSet, nullptr);
            controller->setComponentState(transfer);
        }
    }

    processor = queryFace<IAudioProcessor>(component);
    if (!processor) {
        processor = queryFace<IAudioProcessor>(controller);
    }
    if (!processor) {
        undoControllerSide();
        releaseComponent();
        return fail(status, kNoProcessor);
    }
    const char* refusal = nullptr;
    if (processor->canProcessSampleSize(kSample32) != kResultTrue) {
        refusal = kNo32Bit;
    } else {
        ProcessSetup setup = realtimeSetup(kLoadBlockSize, sampleRate);
        if (processor->setupProcessing(setup) != kResultOk) {
            refusal = kNoFormat;
        }
    }
    if (refusal != nullptr) {
        processor = nullptr;
        undoControllerSide();
        releaseComponent();
        return fail(status, refusal);
    }

    preparedMax = kLoadBlockSize;
    buses.negotiate(component, processor);
    buses.prepare(preparedMax);
    latencySamples = processor->getLatencySamples();

    reserveParameterQueues();
    return true;
}

} // namespace pendrel
