#include "vst3/vst3_plugin.h"

#include "vst3/proxy/remote_link.h"
#include "vst3/state/growing_stream.h"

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

void VST3Plugin::serviceWorker() {
    checkThread("the worker");
    if (objects.remote) {
        objects.remote->serviceIdle();
    }
}

void VST3Plugin::showError(const char* text) {
    checkThread("a status text");
    if (settings.status != nullptr) {
        settings.status->showError(text);
    }
}

void VST3Plugin::setupProcessing(int32 maxSamples, float rate) {
    checkThread("setupProcessing");
    if (crashed()) {
        return; // a block may still be in it (one that hangs)
    }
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
        process.transport.setRate(process.context, static_cast<double>(rate));
        process.buses.prepare(maxSamples);
    } else {
        process.refusedSetup = true;
        showError(kSetupRefused);
    }
    settleRuns();
    if (wasActive) {
        activate();
    }
}

void VST3Plugin::activate() {
    checkThread("setActive");
    // A plug-in that is not set up must not process; blocks pass through.
    if (process.active || process.refusedSetup || crashed()) {
        return;
    }
    IComponent* component = objects.component.get();
    if (component != nullptr &&
        pluginCalls([&] { return component->setActive(true); }, kResultFalse) != kResultOk) {
        showError(kActivationFailed);
        return;
    }
    // Plug-ins settle their latency in setActive(true) (buffers sized for the
    // setup), so it is read after it, every time.
    readLatency();
    if (IAudioProcessor* processor = objects.processor.get()) {
        pluginCalls.run([&] { processor->setProcessing(true); });
    }
    process.transport.restart(process.context);
    process.active = true;
    settleRuns();
    // Edits made while it was off (the host suspended us) were not delivered
    // tick by tick: they come now, before the first block.
    if (hasPendingEdits()) {
        flushPendingEdits();
    }
}

void VST3Plugin::readLatency() {
    checkThread("getLatencySamples");
    if (IAudioProcessor* processor = objects.processor.get()) {
        settings.latencySamples =
            pluginCalls([&] { return processor->getLatencySamples(); }, settings.latencySamples);
    }
}

void VST3Plugin::deactivate() {
    checkThread("setActive");
    if (!process.active || crashed()) {
        return;
    }
    if (IAudioProcessor* processor = objects.processor.get()) {
        pluginCalls.run([&] { processor->setProcessing(false); });
    }
    if (IComponent* component = objects.component.get()) {
        pluginCalls.run([&] { component->setActive(false); });
    }
    process.active = false;
    settleRuns();
}

void VST3Plugin::publishOutputValues() {
    checkThread("setParamNormalized");
    if (IEditController* controller = objects.controller.get()) {
        process.outputValues.publish([&](ParamID id, ParamValue value) {
            pluginCalls.run([&] { controller->setParamNormalized(id, value); });
        });
    }
}

bool VST3Plugin::restartStopsBlocks(int32 flags) const {
    constexpr int32 kSwitchedOff = kReloadComponent | kIoChanged | kLatencyChanged;
    return objects.processor && (flags & kSwitchedOff) != 0;
}

void VST3Plugin::applyRestart(int32 flags) {
    checkThread("restart");
    if (!restartStopsBlocks(flags) || crashed()) {
        return;
    }
    const bool wasActive = process.active;
    deactivate();
    if ((flags & kReloadComponent) != 0) {
        reloadState();
        // A plug-in that asks for a reload whenever its state is set would
        // otherwise be reloaded at every tick, for ever: it just was.
        hostContext.forgetRestartRequests(kReloadComponent);
    }
    if ((flags & (kReloadComponent | kIoChanged)) != 0) {
        process.buses.negotiate(pluginCalls, objects.component, objects.processor);
    }
    // The latency is read again as the plug-in is switched on; one left off
    // (the host suspended us) is read when it is switched on next.
    setupProcessing(process.preparedMax > 0 ? process.preparedMax : settings.blockSize,
                    settings.sampleRate);
    if (wasActive) {
        activate();
    }
}

void VST3Plugin::reloadState() {
    checkThread("setState");
    IComponent* component = objects.component.get();
    if (component == nullptr) {
        return;
    }
    // What the component holds now goes back into it, and to its controller
    // (as after a load), so a plug-in that reloads keeps its settings. A state it cannot
    // write is not given back: an empty or partial one would reset it.
    auto held = owned(new GrowingMemoryStream());
    if (pluginCalls([&] { return component->getState(held); }, kResultFalse) != kResultOk ||
        held->refusedWrite()) {
        return;
    }
    held->seek(0, IBStream::kIBSeekSet, nullptr);
    pluginCalls.run([&] { component->setState(held); });
    IEditController* controller = objects.controller.get();
    if (controller != nullptr) {
        held->seek(0, IBStream::kIBSeekSet, nullptr);
        pluginCalls.run([&] { controller->setComponentState(held); });
    }
}

bool VST3Plugin::showParameters(int32 flags) {
    checkThread("getParameterInfo");
    if (!editorSlot.embedding) {
        return false;
    }
    // A panel built again shows the values as it is made.
    if ((flags & kParamTitlesChanged) != 0) {
        return editorSlot.embedding->rebuild();
    }
    if ((flags & (kParamValuesChanged | kReloadComponent)) != 0) {
        editorSlot.embedding->reread();
    }
    return false;
}

bool VST3Plugin::embeddedSize(ViewRect& size) const {
    checkThread("the parameter panel");
    return editorSlot.embedding && editorSlot.embedding->size(size);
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
    if (IPlugView* view = editorSlot.view.get()) {
        if (editorSlot.viewAttached) {
            pluginCalls.run([&] { view->setFrame(nullptr); });
            pluginCalls.run([&] { view->removed(); });
        }
        pluginCalls.release(editorSlot.view);
    }
    editorSlot.viewAttached = false;
    dropFrame();
}

} // namespace pendrel
