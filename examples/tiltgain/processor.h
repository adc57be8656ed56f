// The audio component: a stereo bus in, a stereo bus out, 32-bit samples.
#pragma once

#include "state_format.h"
#include "tilt_dsp.h"

#include <atomic>

#include "pluginterfaces/vst/ivstaudioprocessor.h"
#include "public.sdk/source/vst/vstcomponent.h"

namespace tiltgain {

// Joins the SDK's component and audio processor faces in one object. The host's calls change only
// the normalised values, and process passes them on to the DSP object, so setState never touches
// the filter itself.
class Processor : public Steinberg::Vst::Component, public Steinberg::Vst::IAudioProcessor {
public:
    Processor();

    // The cast picks one base because both lead to FUnknown and a direct conversion would be
    // ambiguous. The new object's first reference passes to the caller.
    static Steinberg::FUnknown* create() {
        return static_cast<Steinberg::Vst::IAudioProcessor*>(new Processor());
    }

    Steinberg::tresult PLUGIN_API initialize(Steinberg::FUnknown* context) SMTG_OVERRIDE;
    Steinberg::tresult PLUGIN_API setActive(Steinberg::TBool state) SMTG_OVERRIDE;
    Steinberg::tresult PLUGIN_API setState(Steinberg::IBStream* state) SMTG_OVERRIDE;
    Steinberg::tresult PLUGIN_API getState(Steinberg::IBStream* state) SMTG_OVERRIDE;

    Steinberg::tresult PLUGIN_API setBusArrangements(Steinberg::Vst::SpeakerArrangement* inputs,
                                                     Steinberg::int32 numIns,
                                                     Steinberg::Vst::SpeakerArrangement* outputs,
                                                     Steinberg::int32 numOuts) SMTG_OVERRIDE;
    Steinberg::tresult PLUGIN_API
    getBusArrangement(Steinberg::Vst::BusDirection dir, Steinberg::int32 index,
                      Steinberg::Vst::SpeakerArrangement& arrangement) SMTG_OVERRIDE;
    Steinberg::tresult PLUGIN_API canProcessSampleSize(Steinberg::int32 size) SMTG_OVERRIDE;
    // No delay to report: each output sample is computed from the input sample at the same index.
    Steinberg::uint32 PLUGIN_API getLatencySamples() SMTG_OVERRIDE { return 0; }
    Steinberg::tresult PLUGIN_API setupProcessing(Steinberg::Vst::ProcessSetup& setup)
        SMTG_OVERRIDE;
    // Nothing to prepare here, since setActive has already cleared the filter memory and set the
    // weights.
    Steinberg::tresult PLUGIN_API setProcessing(Steinberg::TBool) SMTG_OVERRIDE {
        return Steinberg::kResultOk;
    }
    Steinberg::tresult PLUGIN_API process(Steinberg::Vst::ProcessData& data) SMTG_OVERRIDE;
    Steinberg::uint32 PLUGIN_API getTailSamples() SMTG_OVERRIDE { return 0; }

    // These macros let queryInterface answer for IAudioProcessor, pass other requests to
    // Component, and send both bases' reference counting to one shared count.
    OBJ_METHODS(Processor, Component)
    DEFINE_INTERFACES
    DEF_INTERFACE(IAudioProcessor)
    END_DEFINE_INTERFACES(Component)
    REFCOUNT_METHODS(Component)

private:
    void applyTargets();
    void readParameterChanges(Steinberg::Vst::IParameterChanges* changes);

    Settings current() const { return {gain.load(), tilt.load()}; }

    // Written by setState on the controller's thread, read by the audio thread.
    std::atomic<double> gain;
    // Both values are normalised, from 0 to 1, and are also written by readParameterChanges during
    // process.
    std::atomic<double> tilt;
    std::atomic<bool> recalled{true}; // the next block jumps to the values instead of ramping
    TiltDsp dsp;
};

} // namespace tiltgain
