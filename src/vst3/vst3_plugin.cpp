#include "vst3/vst3_plugin.h"

using namespace Steinberg;
using namespace Steinberg::Vst;

namespace pendrel {

namespace {
const char kSetupRefused[] = "Plugin refused the sample rate or block size!";
const char kActivationFailed[] = "Plugin could not be activated!";
} // namespace

VST3Plugin::VST3Plugin() : hostContext(this) {
    ProcessData& data = process.data;
    data.processMode = kRealtime;
    data.symbolicSampleSize = kSample32;
    data.inputParameterChanges = &process.inputChanges;
    // Until the controller's parameters say otherwise (reserveParameterQueues).
    data.outputParameterChanges = &process.outputChanges;
    data.inputEvents = &process.inputEvents;
    data.outputEvents = &process.outputEvents;
    data.processContext = &process.context;
}

ProcessSetup realtimeSetup(int32 maxSamples, float rate) {
    ProcessSetup setup{};
    setup.processMode = kRealtime;
    setup.symbolicSampleSize = kSample32;
    setup.maxSamplesPerBlock = maxSamples;
    setup.sampleRate = static_cast<double>(rate);
    return setup;
}

void VST3Plugin::showError(const char* text) {
    checkThread("a status text");
    if (settings.status != nullptr) {
        settings.status->showError(text);
    }
}

void VST3Plugin::setupProcessing(int32 maxSamples, float rate) {
    checkThread("setupProcessing");
    settings.sampleRate = rate;
    if (!objects.processor) {
        return;
    }
    if (maxSamples <= 0) {
        maxSamples = process.preparedMax > 0 ? process.preparedMax
                                             : (settings.blockSize > 0 ? settings.blockSize : 1024);
    }
    settings.blockSize = maxSamples;
    const bool wasActive = process.active;
    if (wasActive) {
        deactivate();
    }
    ProcessSetup setup = realtimeSetup(maxSamples, rate);
    IAudioProcessor* processor = objects.processor.get();
    if (pluginCalls([&] { return processor->setupProcessing(setup); }, kResultFalse) == kResultOk) {
        process.refusedSetup = false;
        process.preparedMax = maxSamples;
        process.sampleRate = static_cast<double>(rate);
        process.buses.prepare(maxSamples);
    } else {
        process.refusedSetup = true;
        showError(kSetupRefused);
    }
    if (wasActive) {
        activate();
    }
}

void VST3Plugin::activate() {
    checkThread("setActive");
    // A plug-in that is not set up must not process; blocks pass through.
    if (process.active || process.refusedSetup) {
        return;
    }
    IComponent* component = objects.component.get();
    if (component != nullptr &&
        pluginCalls([&] { return component->setActive(true); }, kResultFalse) != kResultOk) {
        showError(kActivationFailed);
        return;
    }
    if (IAudioProcessor* processor = objects.processor.get()) {
        pluginCalls.run([&] { processor->setProcessing(true); });
    }
    process.transport.restart();
    process.active = true;
}

void VST3Plugin::deactivate() {
    checkThread("setActive");
    if (!process.active) {
        return;
    }
    if (IAudioProcessor* processor = objects.processor.get()) {
        pluginCalls.run([&] { processor->setProcessing(false); });
    }
    if (IComponent* component = objects.component.get()) {
        pluginCalls.run([&] { component->setActive(false); });
    }
    process.active = false;
}

void VST3Plugin::publishOutputValues() {
    checkThread("setParamNormalized");
    if (IEditController* controller = objects.controller.get()) {
        process.outputValues.publish([&](ParamID id, ParamValue value) {
            pluginCalls.run([&] { controller->setParamNormalized(id, value); });
        });
    }
}

void VST3Plugin::applyRestart(int32 flags) {
    checkThread("restart");
    if (!objects.processor || (flags & (kIoChanged | kLatencyChanged)) == 0) {
        return;
    }
    const bool wasActive = process.active;
    deactivate();
    if ((flags & kIoChanged) != 0) {
        process.buses.negotiate(pluginCalls, objects.component, objects.processor);
    }
    IAudioProcessor* processor = objects.processor.get();
    settings.latencySamples =
        pluginCalls([&] { return processor->getLatencySamples(); }, settings.latencySamples);
    setupProcessing(process.preparedMax > 0 ? process.preparedMax : settings.blockSize,
                    settings.sampleRate);
    if (wasActive) {
        activate();
    }
}

void VST3Plugin::refreshEmbedding() {
    checkThread("getParamNormalized");
    if (editorSlot.embedding) {
        // The panel calls the controller through this record's calls itself.
        editorSlot.embedding->refresh();
    }
}

void VST3Plugin::removeView() {
    checkThread("removed");
    editorSlot.embedding.reset();
    if (!editorSlot.view) {
        editorSlot.viewAttached = false;
        return;
    }
    IPlugView* view = editorSlot.view.get();
    if (editorSlot.viewAttached) {
        pluginCalls.run([&] { view->setFrame(nullptr); });
        pluginCalls.run([&] { view->removed(); });
        editorSlot.viewAttached = false;
    }
    pluginCalls.release(editorSlot.view);
}

void VST3Plugin::abandon() {
    checkThread("abandon");
    objects.module.keepLoaded();
    // What still holds the plug-in's objects keeps them: taken out of their
    // holders, nothing of ours will ever release them.
    if (editorSlot.embedding) {
        editorSlot.embedding->abandon();
        (void)editorSlot.embedding.release();
    }
    (void)editorSlot.view.take();
    (void)objects.factory.take();
    (void)objects.component.take();
    (void)objects.controller.take();
    (void)objects.processor.take();
    (void)objects.componentConnection.take();
    (void)objects.controllerConnection.take();
}

void unloadPlugin(VST3Plugin*& plugin) {
    if (plugin == nullptr) {
        return;
    }
    if (plugin->crashed()) {
        // Nothing more reaches it, not even its teardown: it is left behind.
        plugin->abandon();
        plugin = nullptr;
        return;
    }
    plugin->removeView();
    plugin->deactivate();
    delete plugin;
    plugin = nullptr;
}

} // namespace pendrel
