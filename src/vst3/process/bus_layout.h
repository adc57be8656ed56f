// The plug-in's audio buses and how the host's stereo pair maps onto them.
//
// Negotiated on the window thread with the processor inactive: stereo is asked
// for on the main buses and each aux bus keeps its own arrangement; when that
// is refused, the plug-in's own arrangements are read and handed back to it.
// Scratch channels for everything the host has no buffer for are allocated
// when processing is set up, so a block only rewrites pointers and copies.
#pragma once

#include "vst3/plugin_calls.h"

#include <pluginterfaces/vst/ivstaudioprocessor.h>
#include <pluginterfaces/vst/ivstcomponent.h>

#include <vector>

namespace pendrel {

class BusLayout {
public:
    // Until negotiated: one stereo input and one stereo output, both main.
    BusLayout();

    // Reads the buses, settles their arrangements, activates the main audio
    // buses and deactivates every other bus (event buses included). The
    // plug-in is called through `calls`.
    void negotiate(PluginCalls& calls, Steinberg::Vst::IComponent* component,
                   Steinberg::Vst::IAudioProcessor* processor);

    // Room for blocks of up to `maxSamples`; window thread, allocates.
    void prepare(Steinberg::int32 maxSamples);

    // Fills the bus arrays of `data` for one block of `numSamples` from the
    // host's two channels. Audio thread. False (and `data` untouched) when the
    // block needs scratch room that was not prepared for it. `data` is the same
    // object every block: with one stereo bus each way, only the channel
    // pointers and silence flags are written after the first block of a layout.
    bool bind(float* const* host, float* const* hostOut, Steinberg::int32 numSamples,
              Steinberg::Vst::ProcessData& data) {
        if (stereoBound) {
            // The common case, and the one every block of most plug-ins
            // takes: the host's channels, and silence flags the plug-in may
            // have set on its output last time.
            bindSteady(host, hostOut);
            return true;
        }
        return bindAll(host, hostOut, numSamples, data);
    }
    // Blocks of a plain stereo layout after its first: bindSteady does
    // what bind would.
    bool steady() const { return stereoBound; }
    void bindSteady(float* const* host, float* const* hostOut) {
        stereoSlots[0] = host[0];
        stereoSlots[1] = host[1];
        stereoSlots[2] = hostOut[0];
        stereoSlots[3] = hostOut[1];
        stereoIn.silenceFlags = 0;
        stereoOut.silenceFlags = 0;
    }
    // After a successful process: the parts of the host's output the plug-in
    // did not write itself (a mono output on both channels, no output at all:
    // the input passes).
    void finish(float* const* host, float* const* hostOut, Steinberg::int32 numSamples) {
        if (!plainStereo) {
            finishAll(host, hostOut, numSamples);
        }
    }

    Steinberg::int32 inputCount() const { return static_cast<Steinberg::int32>(inputs.size()); }
    Steinberg::int32 outputCount() const { return static_cast<Steinberg::int32>(outputs.size()); }
    Steinberg::int32 inputChannels(Steinberg::int32 bus) const { return inputs[bus].channels; }
    Steinberg::int32 outputChannels(Steinberg::int32 bus) const { return outputs[bus].channels; }
    Steinberg::int32 mainInput() const { return mainIn; }   // -1: none
    Steinberg::int32 mainOutput() const { return mainOut; } // -1: none
    // Event input buses, as last negotiated: what a plug-in that wants notes has.
    Steinberg::int32 eventInputCount() const { return eventInputs; }

private:
    struct Bus {
        Steinberg::int32 channels;
        Steinberg::int32 firstSlot; // into channelSlots
    };
    void readBuses(PluginCalls& calls, Steinberg::Vst::IComponent* component,
                   Steinberg::Vst::BusDirection dir, std::vector<Bus>& buses,
                   Steinberg::int32& main, std::vector<Steinberg::Vst::SpeakerArrangement>& wanted,
                   Steinberg::Vst::IAudioProcessor* processor);
    void assignSlots();
    bool bindAll(float* const* host, float* const* hostOut, Steinberg::int32 numSamples,
                 Steinberg::Vst::ProcessData& data);
    void finishAll(float* const* host, float* const* hostOut, Steinberg::int32 numSamples);

    std::vector<Bus> inputs;
    std::vector<Bus> outputs;
    Steinberg::int32 mainIn = 0;
    Steinberg::int32 mainOut = 0;
    Steinberg::int32 eventInputs = 0;

    // What ProcessData points at: one AudioBusBuffers per bus and one channel
    // pointer per channel of every bus (inputs first).
    std::vector<Steinberg::Vst::AudioBusBuffers> inputBuffers;
    std::vector<Steinberg::Vst::AudioBusBuffers> outputBuffers;
    std::vector<float*> channelSlots;
    std::vector<float> scratch; // one prepared block per channel slot
    Steinberg::int32 preparedSamples = 0;
    bool needsScratch = false; // some channel has no host buffer
    bool plainStereo = true;   // one stereo bus each way, both main: pointers only
    bool stereoBound = false;  // plain stereo, and a block was bound since the layout was set
    // What a plain stereo layout binds: at fixed places, so a block writes
    // them without looking anything up.
    float* stereoSlots[4] = {};
    Steinberg::Vst::AudioBusBuffers stereoIn{};
    Steinberg::Vst::AudioBusBuffers stereoOut{};
};

} // namespace pendrel
