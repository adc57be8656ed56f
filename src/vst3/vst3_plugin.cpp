#include "vst3/vst3_plugin.h"

using namespace Steinberg;
using namespace Steinberg::Vst;

namespace pendrel {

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

void VST3Plugin::setupProcessing(int32 maxSamples, float rate) {
    if (!processor) {
        return;
    }
    const bool wasActive = active;
    if (wasActive) {
        deactivate();
    }
    ProcessSetup setup = realtimeSetup(maxSamples, rate);
    processor->setupProcessing(setup);
    if (wasActive) {
        activate();
    }
}

void VST3Plugin::activate() {
    if (active) {
        return;
    }
    if (component) {
        component->setActive(true);
    }
    if (processor) {
        processor->setProcessing(true);
    }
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

void VST3Plugin::removeView() {
    embedding.reset();
    if (!view) {
        viewAttached = false;
        return;
    }
    if (viewAttached) {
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
    plugin->removeView();
    plugin->deactivate();
    delete plugin;
    plugin = nullptr;
}

} // namespace pendrel
