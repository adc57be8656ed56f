/*
 * Switches a loaded plug-in between its inactive and active states and keeps every change of setup
 * inside the inactive one. setupProcessing() and applyRestart() remember whether the plug-in was
 * on, turn it off, make the change and turn it on again through activate(), which declines while a
 * setup stands refused. unloadPlugin() takes the same way down for good: view, processing, then
 * the object.
 */
#include "vst3/vst3_plugin.h"

using namespace Steinberg;
using namespace Steinberg::Vst;

namespace pendrel {

namespace {
const char kSetupRefused[] = "Plugin refused the sample rate or block size!";
const char kActivationFailed[] = "Plugin could not be activated!";
} // namespace

VST3Plugin::VST3Plugin() : hostContext(this) {
    InitializeCriticalSection(&pendingGuard);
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
    if (status != nullptr) {
        status->showError(text);
    }
}

void VST3Plugin::setupProcessing(int32 maxSamples, float rate) {
    if (!processor) {
        return;
    }
    if (maxSamples <= 0) {
        // Falls back to the last accepted size, then the last requested one: after a good setup
        // with 512, a call with 0 uses 512 again.
        maxSamples = preparedMax > 0 ? preparedMax : (blockSize > 0 ? blockSize : 1024);
    }
    blockSize = maxSamples;
    const bool wasActive = active;
    if (wasActive) {
        deactivate();
    }
    ProcessSetup setup = realtimeSetup(maxSamples, rate);
    if (processor->setupProcessing(setup) == kResultOk) {
        refusedSetup = false;
        preparedMax = maxSamples;
        buses.prepare(maxSamples);
    } else {
        refusedSetup = true;
        showError(kSetupRefused);
    }
    if (wasActive) {
        activate();
    }
}

void VST3Plugin::activate() {
    // A plug-in that is not set up must not process; blocks pass through.
    if (active || refusedSetup) {
        return;
    }
    // Switched on from the outside in, component before processing; deactivate() goes the opposite
    // way. A refusal here returns before setProcessing, with `active` still false.
    if (component && component->setActive(true) != kResultOk) {
        showError(kActivationFailed);
        return;
    }
    if (processor) {
        processor->setProcessing(true);
    }
    transport.restart();
    active = true;
}

void VST3Plugin::deactivate() {
    if (!active) {
        return;
    }
    if (processor) {
        processor->setProcessing(false);
    }
    if (component) {
        component->setActive(false);
    }
    active = false;
}

void VST3Plugin::publishOutputValues() {
    if (controller) {
        outputValues.publish(*controller);
    }
}

void VST3Plugin::applyRestart(int32 flags) {
    if (!processor || (flags & (kIoChanged | kLatencyChanged)) == 0) {
        return;
    }
    const bool wasActive = active;
    deactivate();
    if ((flags & kIoChanged) != 0) {
        buses.negotiate(component, processor);
    }
    latencySamples = processor->getLatencySamples();
    // The plug-in is already off, so setupProcessing() sees it inactive and won't switch it on;
    // that is left to the activate() below, which does nothing if this setup was refused.
    setupProcessing(preparedMax > 0 ? preparedMax : blockSize, sampleRate);
    if (wasActive) {
        activate();
    }
}

void VST3Plugin::removeView() {
    embedding.reset();
    if (!view) {
        viewAttached = false;
        return;
    }
    if (viewAttached) {
        // The frame is withdrawn before removed(), so the view has no frame to call while it
        // detaches.
        view->setFrame(nullptr);
        view->removed();
        viewAttached = false;
    }
    view = nullptr;
}

void unloadPlugin(VST3Plugin*& plugin) {
    if (plugin == nullptr) {
        return;
    }
    // Both calls must precede the delete: the destructor releases the view and terminates the
    // component, but calls neither removed() nor setActive(false).
    plugin->removeView();
    plugin->deactivate();
    delete plugin;
    plugin = nullptr;
}

} // namespace pendrel
