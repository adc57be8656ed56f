// What the benchmark drives: a real VST 3 module loaded through VST3Plugin and
// set up as the effect sets it up, owned by a hosting effect (so the effect's
// own audio entry can be timed too), plus a minimal host that calls the same
// processor directly.
#pragma once

#include "effect/pendrel_plugin.h"
#include "null_processor.h"
#include "vst3/process/event_list.h"
#include "vst3/process/parameter_changes.h"
#include "vst3/vst3_plugin.h"

#include <pluginterfaces/vst/ivstprocesscontext.h>

#include <memory>
#include <string>

namespace bench {

class LoadedPlugin {
public:
    // Loads `path`, prepares it for blocks of up to `maxBlock` samples at
    // 44.1 kHz and activates it. ok() tells whether that worked.
    LoadedPlugin(const std::wstring& path, Steinberg::int32 maxBlock);
    // A record around `lent` (no module, no component), set up and activated
    // the same way; `lent` must outlive this.
    LoadedPlugin(Steinberg::Vst::IAudioProcessor* lent, Steinberg::int32 maxBlock);
    ~LoadedPlugin();
    LoadedPlugin(const LoadedPlugin&) = delete;
    LoadedPlugin& operator=(const LoadedPlugin&) = delete;

    bool ok() const { return plugin != nullptr; }
    pendrel::VST3Plugin& record() { return *plugin; }
    // The effect's audio entry (lock, activity check, pieces), then processBlock.
    void effectBlock(float** inputs, float** outputs, int samples) {
        effect->processAudio(inputs, outputs, samples);
    }

private:
    void adopt(std::unique_ptr<pendrel::VST3Plugin> loaded, Steinberg::int32 maxBlock);

    pendrel::RAudioEffect* effect = nullptr; // one reference; owns `plugin`
    pendrel::VST3Plugin* plugin = nullptr;
};

// The baseline: what any host must do per block and nothing more. ProcessData,
// buses and context filled per call, two parameter-change lists that stay
// empty, no lock.
class MinimalHost {
public:
    explicit MinimalHost(Steinberg::Vst::IAudioProcessor* called) : processor(called) {}
    void block(float** inputs, float** outputs, Steinberg::int32 samples);

private:
    Steinberg::Vst::IAudioProcessor* processor; // lent by the LoadedPlugin
    pendrel::ParameterChanges noInput;
    pendrel::ParameterChanges output;
};

} // namespace bench

namespace bench {

// The baseline own work is measured against: a host that hands the processor
// what Pendrel hands it (an input-changes list, empty unless the caller filled
// it, an output-changes list cleared after every block, two empty event lists,
// a context filled once) in a ProcessData built once. Per block it writes the
// sample count and, only when the host's channels moved, their pointers.
class DirectHost {
public:
    explicit DirectHost(Steinberg::Vst::IAudioProcessor* called);
    DirectHost(const DirectHost&) = delete;
    DirectHost& operator=(const DirectHost&) = delete;

    // Not inlined into the timing loop: a host's per-block work is a call of
    // its own, as the effect's processAudio is.
    BENCH_NOINLINE void block(float** inputs, float** outputs, Steinberg::int32 samples);
    // The input changes every block hands over; never cleared by a block.
    pendrel::ParameterChanges& inputChanges() { return input; }

private:
    Steinberg::Vst::IAudioProcessor* processor; // lent by the caller
    pendrel::ParameterChanges input;
    pendrel::ParameterChanges output;
    pendrel::EventList inputEvents{0};
    pendrel::EventList outputEvents{1024};
    float* inChannels[2] = {};
    float* outChannels[2] = {};
    Steinberg::Vst::AudioBusBuffers in{};
    Steinberg::Vst::AudioBusBuffers out{};
    Steinberg::Vst::ProcessContext context{};
    Steinberg::Vst::ProcessData data{};
};

} // namespace bench
