// White-box access to a VST3Plugin's parts for tests: what the record holds
// now, each part by the name the record gives it. Tests only; the record's own
// code goes through its guarded accessors.
#pragma once

#include "vst3/vst3_plugin.h"

namespace pendrel::test {

class PluginProbe {
public:
    explicit PluginProbe(VST3Plugin& probed) : plugin(probed) {}

    // The plug-in's objects.
    ModuleRef& module() { return plugin.objects.module; }
    Ref<Steinberg::IPluginFactory>& factory() { return plugin.objects.factory; }
    Steinberg::PFactoryInfo& factoryInfo() { return plugin.objects.factoryInfo; }
    Steinberg::PClassInfo& classInfo() { return plugin.classInfo; }
    Ref<Steinberg::Vst::IComponent>& component() { return plugin.objects.component; }
    Ref<Steinberg::Vst::IEditController>& controller() { return plugin.objects.controller; }
    Ref<Steinberg::Vst::IAudioProcessor>& processor() { return plugin.objects.processor; }
    Ref<Steinberg::Vst::IConnectionPoint>& componentConnection() {
        return plugin.objects.componentConnection;
    }
    Ref<Steinberg::Vst::IConnectionPoint>& controllerConnection() {
        return plugin.objects.controllerConnection;
    }
    PendrelContext& hostContext() { return plugin.hostContext; }

    // The editor slot.
    Ref<Steinberg::IPlugView>& view() { return plugin.editorSlot.view; }
    std::unique_ptr<IEmbedding>& embedding() { return plugin.editorSlot.embedding; }
    Ref<Steinberg::IPlugFrame>& frame() { return plugin.editorSlot.frame; }
    bool& viewAttached() { return plugin.editorSlot.viewAttached; }

    // A processor of the test's own, without a module (not owned when the
    // test clears it again before the record goes: the objects hold a
    // reference on what they are given).
    void useProcessor(Steinberg::Vst::IAudioProcessor* processor) {
        plugin.objects.processor = processor;
        plugin.process.processor = processor;
        plugin.settleRuns();
    }

    // The settings; the rate also as the blocks' process context sees it.
    float sampleRate() const { return plugin.settings.sampleRate; }
    Steinberg::int32 blockSize() const { return plugin.settings.blockSize; }
    void setSampleRate(float rate) {
        plugin.settings.sampleRate = rate;
        plugin.process.transport.setRate(plugin.process.context, static_cast<double>(rate));
    }

    // The process state and the pending edits.
    ParameterChanges& inputChanges() { return plugin.process.inputChanges; }
    ParameterChanges& outputChanges() { return plugin.process.outputChanges; }
    ParameterChanges& pendingChanges() { return plugin.pending.pendingChanges; }
    BusLayout& buses() { return plugin.process.buses; }
    EventList& inputEvents() { return plugin.process.inputEvents; }
    EventList& outputEvents() { return plugin.process.outputEvents; }

    // A block as the audio thread runs one, owning a gate (here one of its
    // own: no effect around the record).
    void processBlock(float** inputs, float** outputs, Steinberg::int32 numSamples) {
        AudioGate gate;
        GateTry owned(gate);
        plugin.processBlock(owned, inputs, outputs, numSamples);
    }

private:
    VST3Plugin& plugin;
};

inline PluginProbe inside(VST3Plugin& plugin) {
    return PluginProbe(plugin);
}
inline PluginProbe inside(const VST3Plugin& plugin) {
    return PluginProbe(const_cast<VST3Plugin&>(plugin));
}

} // namespace pendrel::test
