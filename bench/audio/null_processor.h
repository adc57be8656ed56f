// A processor that does nothing at all: with it, a block through VST3Plugin
// costs exactly our own per-block work, and the same call made by a minimal
// host the least any host must do. Lives on the stack of the benchmark; its
// count is never used to delete it.
#pragma once

#include <pluginterfaces/vst/ivstaudioprocessor.h>

#include <cstring>

#if defined(_MSC_VER)
#define BENCH_NOINLINE __declspec(noinline)
#else
#define BENCH_NOINLINE __attribute__((noinline))
#endif

namespace bench {

class NullProcessor final : public Steinberg::Vst::IAudioProcessor {
public:
    Steinberg::tresult PLUGIN_API queryInterface(const Steinberg::TUID requested,
                                                 void** obj) override {
        if (std::memcmp(requested, IAudioProcessor::iid, sizeof(Steinberg::TUID)) == 0 ||
            std::memcmp(requested, FUnknown::iid, sizeof(Steinberg::TUID)) == 0) {
            *obj = static_cast<IAudioProcessor*>(this);
            return Steinberg::kResultOk;
        }
        *obj = nullptr;
        return Steinberg::kNoInterface;
    }
    Steinberg::uint32 PLUGIN_API addRef() override { return 1; }
    Steinberg::uint32 PLUGIN_API release() override { return 1; }
    Steinberg::tresult PLUGIN_API setBusArrangements(Steinberg::Vst::SpeakerArrangement*,
                                                     Steinberg::int32,
                                                     Steinberg::Vst::SpeakerArrangement*,
                                                     Steinberg::int32) override {
        return Steinberg::kResultOk;
    }
    Steinberg::tresult PLUGIN_API getBusArrangement(Steinberg::Vst::BusDirection, Steinberg::int32,
                                                    Steinberg::Vst::SpeakerArrangement&) override {
        return Steinberg::kResultFalse;
    }
    Steinberg::tresult PLUGIN_API canProcessSampleSize(Steinberg::int32) override {
        return Steinberg::kResultTrue;
    }
    Steinberg::uint32 PLUGIN_API getLatencySamples() override { return 0; }
    Steinberg::tresult PLUGIN_API setupProcessing(Steinberg::Vst::ProcessSetup&) override {
        return Steinberg::kResultOk;
    }
    Steinberg::tresult PLUGIN_API setProcessing(Steinberg::TBool) override {
        return Steinberg::kResultOk;
    }
    // Never inlined where the compiler could guess the type: a call, as to a
    // plug-in's code.
    BENCH_NOINLINE Steinberg::tresult PLUGIN_API process(Steinberg::Vst::ProcessData&) override {
        return Steinberg::kResultOk;
    }
    Steinberg::uint32 PLUGIN_API getTailSamples() override { return 0; }
};

} // namespace bench
