/*
 * Sets up a VST 3 processor for timing and feeds it stereo 32-bit blocks. Both LoadedPlugin
 * constructors build a plug-in record and meet in adopt, which prepares and activates it, then
 * hands it to a newly created effect. The two hosts bypass that effect and call process on a bare
 * processor pointer: MinimalHost rebuilds its structures for every block, while DirectHost wires
 * them once and afterwards changes only what differs.
 */
#include "bench_host.h"

#include <pluginterfaces/vst/ivstprocesscontext.h>

#include <cstdio>
#include <memory>
#include <utility>
#include "effect_probe.h"
#include "plugin_probe.h"

using namespace Steinberg;
using namespace Steinberg::Vst;

namespace bench {

namespace {

using pendrel::test::inside;
class StderrStatus final : public pendrel::IStatusDisplay {
public:
    void showError(const char* text) override { std::fprintf(stderr, "load error: %s\n", text); }
    void showInfo(const char* text) override { std::fprintf(stderr, "%s\n", text); }
};
} // namespace

LoadedPlugin::LoadedPlugin(const std::wstring& path, int32 maxBlock) {
    auto loaded = std::make_unique<pendrel::VST3Plugin>();
    static StderrStatus status; // outlives every record: later refusals go there too
    // On failure both members stay null, so ok() is false and the destructor has nothing to do;
    // the unique_ptr frees the record.
    if (!loaded->loadModule(path.c_str(), nullptr, status)) {
        return;
    }
    adopt(std::move(loaded), maxBlock);
}

LoadedPlugin::LoadedPlugin(IAudioProcessor* lent, int32 maxBlock) {
    auto loaded = std::make_unique<pendrel::VST3Plugin>();
    // Has to precede adopt, which sets up and activates the record.
    inside(*loaded).useProcessor(lent);
    adopt(std::move(loaded), maxBlock);
}

void LoadedPlugin::adopt(std::unique_ptr<pendrel::VST3Plugin> loaded, int32 maxBlock) {
    // The rate matches the 44100 both hosts put in their contexts. Setup comes before activation
    // because VST 3 expects setupProcessing on an inactive component.
    loaded->setupProcessing(maxBlock, 44100.f);
    loaded->activate();
    effect = pendrel::PendrelPlugin::create();
    // Without an effect nobody would own the record, so it is unloaded here and `plugin` stays
    // null, which makes ok() false.
    if (effect == nullptr) {
        pendrel::VST3Plugin* raw = loaded.release();
        pendrel::unloadPlugin(raw);
        return;
    }
    plugin = loaded.release();
    // The effect unloads it in its shutdown, like one it loaded itself.
    inside(*static_cast<pendrel::PendrelPlugin*>(effect)).adopt(plugin);
}

LoadedPlugin::~LoadedPlugin() {
    if (effect != nullptr) {
        // Shutdown unloads the plug-in and so must run before release gives up the one reference
        // held here.
        effect->shutdown();
        effect->release();
    }
}

void MinimalHost::block(float** inputs, float** outputs, int32 samples) {
    AudioBusBuffers in{};
    in.numChannels = 2;
    in.channelBuffers32 = inputs;
    AudioBusBuffers out{};
    out.numChannels = 2;
    out.channelBuffers32 = outputs;
    ProcessContext context{};
    context.state = ProcessContext::kPlaying;
    context.sampleRate = 44100.0;
    context.tempo = 120.0;
    context.timeSigNumerator = 4;
    context.timeSigDenominator = 4;
    ProcessData data{};
    data.processMode = kRealtime;
    data.symbolicSampleSize = kSample32;
    data.numSamples = samples;
    data.numInputs = 1;
    data.numOutputs = 1;
    data.inputs = &in;
    data.outputs = &out;
    data.inputParameterChanges = &noInput;
    data.outputParameterChanges = &output;
    data.processContext = &context;
    processor->process(data);
    // A host reading output changes would look at them here; this one drops them.
    output.clearQueue();
}

void DirectHost::block(float** inputs, float** outputs, int32 samples) {
    // Compares addresses, not samples: new audio in the same buffers needs no write. `in` and
    // `out` point at these member arrays, so storing the pointers here is enough for `data` to see
    // them.
    if (inputs[0] != inChannels[0] || inputs[1] != inChannels[1] || outputs[0] != outChannels[0] ||
        outputs[1] != outChannels[1]) {
        inChannels[0] = inputs[0];
        inChannels[1] = inputs[1];
        outChannels[0] = outputs[0];
        outChannels[1] = outputs[1];
    }
    data.numSamples = samples;
    processor->process(data);
    output.clearQueue();
}

// `data` and the buses keep pointers to this object's own members, so it must stay where it was
// built; that is why copying is deleted.
DirectHost::DirectHost(IAudioProcessor* called) : processor(called) {
    in.numChannels = 2;
    in.channelBuffers32 = inChannels;
    out.numChannels = 2;
    out.channelBuffers32 = outChannels;
    context.state = ProcessContext::kPlaying | ProcessContext::kContTimeValid;
    context.sampleRate = 44100.0;
    context.tempo = 120.0;
    context.timeSigNumerator = 4;
    context.timeSigDenominator = 4;
    data.processMode = kRealtime;
    data.symbolicSampleSize = kSample32;
    data.numInputs = 1;
    data.numOutputs = 1;
    data.inputs = &in;
    data.outputs = &out;
    data.inputParameterChanges = &input;
    data.outputParameterChanges = &output;
    data.inputEvents = &inputEvents;
    data.outputEvents = &outputEvents;
    data.processContext = &context;
}

} // namespace bench
