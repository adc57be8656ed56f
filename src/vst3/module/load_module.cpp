// Loading a module into a VST3Plugin: entry points, the chosen effect class,
// component, controller, connection, processor, the 32-bit processing setup
// and the buses.
#include "base/module_entry.h"
#include "vst3/module/effect_classes.h"
#include "vst3/state/growing_stream.h"
#include "vst3/module/module_cache.h"
#include "vst3/module/module_path.h"
#include "vst3/plugin_calls.h"
#include "vst3/proxy/proxy_factory.h"
#include "vst3/proxy/remote_link.h"
#include "vst3/vst3_plugin.h"

#include <cstring>
#include <vector>

using namespace Steinberg;
using namespace Steinberg::Vst;

namespace pendrel {

namespace {
constexpr int32 kLoadBlockSize = 1024;
using GetPluginFactoryFn = IPluginFactory* (*)();

// Class info is outside input: a plug-in may fill a field to the last byte.
template <size_t N> void forceTerminator(char (&text)[N]) {
    text[N - 1] = '\0';
}

// createInstance that counts only "kResultOk with an object"; an object handed
// back with a failure result is released here, while its module is loaded.
template <class I>
Ref<I> createObject(PluginCalls& calls, IPluginFactory* factory, const TUID classId) {
    void* object = nullptr;
    const tresult result =
        calls([&] { return factory->createInstance(classId, I::iid, &object); }, kResultFalse);
    Ref<I> created = owned(static_cast<I*>(object));
    if (result != kResultOk) {
        calls.release(created);
    }
    return created;
}

template <class I> Ref<I> queryFace(PluginCalls& calls, FUnknown* object) {
    if (object == nullptr) {
        return nullptr;
    }
    return calls([&] { return Ref<I>(FUnknownPtr<I>(object)); }, Ref<I>());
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
const char kNoWorker[] = "Pendrel could not start the plugin's separate process!";
} // namespace

bool VST3Plugin::fail(IStatusDisplay& status, const char* text) {
    // A crash on the way fails the load whatever failed after it.
    status.showError(pluginCalls.crashed() ? switchedOffText() : text);
    teardown();
    return false;
}

void VST3Plugin::reserveParameterQueues() {
    // Queues for every parameter the controller declares (bounded for plug-ins
    // with huge parameter sets), so blocks that carry them do not allocate.
    constexpr int32 kMostQueues = 65536;
    constexpr size_t kPointsPerQueue = 4;
    IEditController* controller = objects.controller.get();
    int32 count = controller != nullptr
                      ? pluginCalls([&] { return controller->getParameterCount(); }, int32{0})
                      : 0;
    if (count <= 0) {
        offerOutputChanges(false);
        return;
    }
    if (count > kMostQueues) {
        count = kMostQueues;
    }
    process.inputChanges.reserve(static_cast<size_t>(count), kPointsPerQueue);
    process.outputChanges.reserve(static_cast<size_t>(count), kPointsPerQueue);
    {
        ScopedLock guard(pending.pendingGuard);
        pending.pendingChanges.reserve(static_cast<size_t>(count), 1);
    }

    // A slot for every parameter's last reported value: a processor with
    // read-only parameters may report others back too.
    std::vector<ParamID> ids;
    ids.reserve(static_cast<size_t>(count));
    bool anyReadOnly = false;
    for (int32 i = 0; i < count; ++i) {
        ParameterInfo info{};
        if (pluginCalls([&] { return controller->getParameterInfo(i, info); }, kResultFalse) ==
            kResultOk) {
            ids.push_back(info.id);
            anyReadOnly |= (info.flags & ParameterInfo::kIsReadOnly) != 0;
        }
    }
    process.outputValues.build(ids);
    offerOutputChanges(anyReadOnly);
}

bool VST3Plugin::openHere(const std::wstring& file, IStatusDisplay& status) {
    PluginCalls& calls = pluginCalls;
    ModuleOpen outcome = ModuleOpen::notLoaded;
    objects.module = acquireModule(file.c_str(), outcome);
    if (!objects.module) {
        status.showError(outcome == ModuleOpen::crashed      ? kPluginCrashedText
                         : outcome == ModuleOpen::initFailed ? kNoFactory
                                                             : kNotADll);
        return false;
    }

    auto getPluginFactory =
        moduleEntry<GetPluginFactoryFn>(objects.module.get(), "GetPluginFactory");
    if (getPluginFactory == nullptr) {
        return fail(status, kNoFactory);
    }
    objects.factoryAsked = true;
    objects.factory =
        owned(calls([&] { return getPluginFactory(); }, static_cast<IPluginFactory*>(nullptr)));
    if (!objects.factory) {
        return fail(status, kNoFactory);
    }
    return true;
}

bool VST3Plugin::openInWorker(const std::wstring& file, IStatusDisplay& status) {
    // The same rule for the path as in process, before a worker is started.
    if (!isLoadableModulePath(file.c_str())) {
        status.showError(kNotADll);
        return false;
    }
    std::string failure;
    objects.remote = RemoteLink::start(pluginCalls, failure);
    if (!objects.remote) {
        status.showError(kNoWorker);
        return false;
    }
    remote::WorkerLoad outcome = remote::WorkerLoad::noFactory;
    objects.factory = ProxyFactory::load(objects.remote, file.c_str(), outcome);
    if (!objects.factory) {
        return fail(status, outcome == remote::WorkerLoad::notLoaded ? kNotADll : kNoFactory);
    }
    return true;
}

bool VST3Plugin::loadModule(const wchar_t* path, const char* className, IStatusDisplay& status,
                            PluginPlace place) {
    checkThread("loadModule");
    where = place;
    settings.status = &status;
    PluginCalls& calls = pluginCalls;
    // A bundle folder names the binary inside it. The path may come from a
    // project of anywhere: the module table loads only an absolute path to a
    // .vst3 file, with its own folder searched first (so DLLs shipped beside
    // the binary resolve) and never the current folder; a refused path fails
    // as a file that is no module, before any of its code runs.
    const std::wstring file = resolveModulePath(path);
    if (place == PluginPlace::separateProcess) {
        if (!openInWorker(file, status)) {
            return false;
        }
    } else if (!openHere(file, status)) {
        return false;
    }
    IPluginFactory* factory = objects.factory.get();
    calls.run([&] { factory->getFactoryInfo(&objects.factoryInfo); });
    if ((objects.factoryInfo.flags & PFactoryInfo::kComponentNonDiscardable) != 0) {
        // Its code may still run (threads, timers, hooks) after terminate.
        objects.module.keepLoaded();
    }
    forceTerminator(objects.factoryInfo.vendor);
    forceTerminator(objects.factoryInfo.url);
    forceTerminator(objects.factoryInfo.email);
    {
        EffectClass chosen;
        if (!chooseEffectClass(calls, objects.factory, className, chosen)) {
            const bool named = className != nullptr && className[0] != '\0';
            return fail(status, named ? kNoSuchClass : kNotAnEffect);
        }
        classInfo = chosen.info;
        effectName = std::move(chosen.name);
        instrument = chosen.instrument;
    }

    objects.component = createObject<IComponent>(calls, factory, classInfo.cid);
    if (!objects.component) {
        return fail(status, kNoComponent);
    }
    IComponent* component = objects.component.get();
    if (calls([&] { return component->initialize(hostContext.asUnknown()); }, kResultFalse) !=
        kResultOk) {
        calls.release(objects.component); // not initialised: nothing to terminate
        return fail(status, kComponentInitFailed);
    }

    // The controller: the component itself, or a class of its own.
    objects.controller = queryFace<IEditController>(calls, component);
    if (!objects.controller) {
        TUID controllerId = {};
        if (calls([&] { return component->getControllerClassId(controllerId); }, kResultFalse) ==
            kResultOk) {
            objects.controller = createObject<IEditController>(calls, factory, controllerId);
            IEditController* made = objects.controller.get();
            if (made != nullptr && calls([&] { return made->initialize(hostContext.asUnknown()); },
                                         kResultFalse) != kResultOk) {
                status.showError(kControllerInitFailed);
                calls.release(objects.controller);
            }
        }
    }
    if (!objects.controller) {
        return fail(status, kNoController);
    }
    IEditController* controller = objects.controller.get();
    calls.run([&] { controller->setComponentHandler(&hostContext); });

    objects.componentConnection = queryFace<IConnectionPoint>(calls, component);
    objects.controllerConnection = queryFace<IConnectionPoint>(calls, controller);
    if (objects.componentConnection.get() == objects.controllerConnection.get()) {
        // One object as both sides has no peer to talk to.
        calls.release(objects.componentConnection);
        calls.release(objects.controllerConnection);
    }
    if (objects.componentConnection && objects.controllerConnection) {
        IConnectionPoint* componentSide = objects.componentConnection.get();
        IConnectionPoint* controllerSide = objects.controllerConnection.get();
        calls.run([&] { componentSide->connect(controllerSide); });
        calls.run([&] { controllerSide->connect(componentSide); });
    }

    // Tell the controller what the component holds now. The growing stream:
    // a large state written in small pieces must not be copied over and over.
    {
        auto transfer = owned(new GrowingMemoryStream());
        if (calls([&] { return component->getState(transfer); }, kResultFalse) == kResultOk) {
            transfer->seek(0, IBStream::kIBSeekSet, nullptr);
            calls.run([&] { controller->setComponentState(transfer); });
        }
    }

    objects.processor = queryFace<IAudioProcessor>(calls, component);
    if (!objects.processor) {
        objects.processor = queryFace<IAudioProcessor>(calls, controller);
    }
    if (!objects.processor) {
        return fail(status, kNoProcessor);
    }
    IAudioProcessor* processor = objects.processor.get();
    const char* refusal = nullptr;
    if (calls([&] { return processor->canProcessSampleSize(kSample32); }, kResultFalse) !=
        kResultTrue) {
        refusal = kNo32Bit;
    } else {
        ProcessSetup setup = realtimeSetup(kLoadBlockSize, settings.sampleRate);
        if (calls([&] { return processor->setupProcessing(setup); }, kResultFalse) != kResultOk) {
            refusal = kNoFormat;
        }
    }
    if (refusal != nullptr) {
        return fail(status, refusal);
    }

    process.preparedMax = kLoadBlockSize;
    process.transport.setRate(process.context, static_cast<double>(settings.sampleRate));
    // Blocks use the processor through the process state: borrowed, the
    // objects hold the reference.
    process.processor = processor;
    process.componentGates = true;
    settleRuns();
    process.buses.negotiate(calls, component, processor);
    // What its buses say counts as much as what its class says: notes in and
    // no audio in is an instrument whatever it is called.
    instrument =
        instrument || (process.buses.eventInputCount() > 0 && process.buses.inputCount() == 0);
    process.buses.prepare(process.preparedMax);

    reserveParameterQueues();
    return !calls.crashed() || fail(status, switchedOffText());
}

} // namespace pendrel
