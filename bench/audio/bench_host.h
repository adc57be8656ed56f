// What the benchmark drives: a real VST 3 module loaded through VST3Plugin and
// set up as the effect sets it up, owned by a hosting effect (so the effect's
// own audio entry can be timed too), plus a minimal host that calls the same
// processor directly.
#pragma once

#include "effect/pendrel_plugin.h"
#include "vst3/process/parameter_changes.h"
#include "vst3/vst3_plugin.h"

#include <string>

namespace bench {

class LoadedPlugin {
public:
    // Loads `path`, prepares it for blocks of up to `maxBlock` samples at
    // 44.1 kHz and activates it. ok() tells whether that worked.
    LoadedPlugin(const std::wstring& path, Steinberg::int32 maxBlock);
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
