// One short block of silence through every audio bus a processor has, on
// buffers of this host's: how parameters set before processing reach the
// processor. VST 3 allows a call of 0 samples for that, but plug-ins of some
// frameworks return from one before they read its parameter changes, and
// some assert on a null list for their output changes. What the block writes
// to its outputs and reports is kept here and read by no one.
#pragma once

#include <pluginterfaces/vst/ivstaudioprocessor.h>
#include <pluginterfaces/vst/ivstcomponent.h>
#include <pluginterfaces/vst/ivstparameterchanges.h>
#include <pluginterfaces/vst/ivstprocesscontext.h>

#include <memory>
#include <vector>

namespace host {

class SilentBlock {
public:
    // Short, and within any maximum a processor is set up for.
    static constexpr Steinberg::int32 kFrames = 32;

    // Buffers for the buses `component` declares, each the width of the
    // arrangement `processor` holds now.
    SilentBlock(Steinberg::Vst::IComponent& component, Steinberg::Vst::IAudioProcessor& processor,
                double sampleRate);
    SilentBlock(const SilentBlock&) = delete;
    SilentBlock& operator=(const SilentBlock&) = delete;

    // The processor, set up and processing, gets the block with `changes`;
    // its result.
    Steinberg::tresult run(Steinberg::Vst::IAudioProcessor& processor,
                           Steinberg::Vst::IParameterChanges& changes);

private:
    // What the processor reports: taken and kept, never read.
    class Queue final : public Steinberg::Vst::IParamValueQueue {
    public:
        explicit Queue(Steinberg::Vst::ParamID parameter) : id(parameter) {}
        Steinberg::Vst::ParamID PLUGIN_API getParameterId() override { return id; }
        Steinberg::int32 PLUGIN_API getPointCount() override {
            return static_cast<Steinberg::int32>(points.size());
        }
        Steinberg::tresult PLUGIN_API getPoint(Steinberg::int32 index, Steinberg::int32& offset,
                                               Steinberg::Vst::ParamValue& value) override;
        Steinberg::tresult PLUGIN_API addPoint(Steinberg::int32 offset,
                                               Steinberg::Vst::ParamValue value,
                                               Steinberg::int32& index) override;
        Steinberg::tresult PLUGIN_API queryInterface(const Steinberg::TUID asked,
                                                     void** object) override;
        Steinberg::uint32 PLUGIN_API addRef() override { return 1; } // owned by its list
        Steinberg::uint32 PLUGIN_API release() override { return 1; }

    private:
        Steinberg::Vst::ParamID id;
        std::vector<std::pair<Steinberg::int32, Steinberg::Vst::ParamValue>> points;
    };
    class Reported final : public Steinberg::Vst::IParameterChanges {
    public:
        Steinberg::int32 PLUGIN_API getParameterCount() override {
            return static_cast<Steinberg::int32>(queues.size());
        }
        Steinberg::Vst::IParamValueQueue* PLUGIN_API
        getParameterData(Steinberg::int32 index) override;
        Steinberg::Vst::IParamValueQueue* PLUGIN_API
        addParameterData(const Steinberg::Vst::ParamID& id, Steinberg::int32& index) override;
        Steinberg::tresult PLUGIN_API queryInterface(const Steinberg::TUID asked,
                                                     void** object) override;
        Steinberg::uint32 PLUGIN_API addRef() override { return 1; } // a member of the block
        Steinberg::uint32 PLUGIN_API release() override { return 1; }

    private:
        std::vector<std::unique_ptr<Queue>> queues;
    };

    void addBuses(Steinberg::Vst::IComponent& component, Steinberg::Vst::IAudioProcessor& processor,
                  Steinberg::Vst::BusDirection dir, std::vector<Steinberg::int32>& widths);

    std::vector<Steinberg::int32> inputWidths, outputWidths;
    std::vector<std::vector<float>> channels; // inputs first, then outputs
    std::vector<float*> pointers;
    std::vector<Steinberg::Vst::AudioBusBuffers> inputs, outputs;
    Reported reported;
    Steinberg::Vst::ProcessContext context{};
};

} // namespace host
