/*
 * Builds buffers for the audio buses of a VST 3 processor and sends one block through them. The
 * constructor works in three passes: addBuses records the bus widths and makes the channels, then
 * the channel addresses are collected, then the bus structures are pointed into that list. run
 * hands these structures over together with the caller's parameter changes, and the processor's
 * own reports land in `reported`. All pointers given out lead into this object, so it must outlive
 * the call.
 */
#include "host/silent_block.h"

#include <pluginterfaces/vst/vstspeaker.h>

#include <algorithm>

using namespace Steinberg;
using namespace Steinberg::Vst;

namespace host {

namespace {
// Plug-ins declaring more are given this many; none of them is fed anyway.
constexpr int32 kMostBuses = 64;

// `self` arrives already converted to Face*, so the void pointer holds the address of that
// interface, as the caller expects. No reference is added: the objects answering here are owned by
// the block, and their counts are constant.
template <class Face> tresult answerOnly(Face* self, const TUID asked, void** object) {
    if (FUnknownPrivate::iidEqual(asked, Face::iid) ||
        FUnknownPrivate::iidEqual(asked, FUnknown::iid)) {
        *object = self;
        return kResultOk;
    }
    *object = nullptr;
    return kNoInterface;
}
} // namespace

tresult PLUGIN_API SilentBlock::Queue::getPoint(int32 index, int32& offset, ParamValue& value) {
    if (index < 0 || index >= getPointCount()) {
        return kInvalidArgument;
    }
    offset = points[static_cast<size_t>(index)].first;
    value = points[static_cast<size_t>(index)].second;
    return kResultOk;
}

// Appends in the order of the calls, without sorting by offset. The index is the count before the
// insertion, so the first point gets 0.
tresult PLUGIN_API SilentBlock::Queue::addPoint(int32 offset, ParamValue value, int32& index) {
    index = getPointCount();
    points.emplace_back(offset, value);
    return kResultOk;
}

tresult PLUGIN_API SilentBlock::Queue::queryInterface(const TUID asked, void** object) {
    return answerOnly<IParamValueQueue>(this, asked, object);
}

IParamValueQueue* PLUGIN_API SilentBlock::Reported::getParameterData(int32 index) {
    return index >= 0 && index < getParameterCount() ? queues[static_cast<size_t>(index)].get()
                                                     : nullptr;
}

// One queue per parameter: asking twice for id 7 gives the same queue and index. The queues are
// held by pointer, so one handed out earlier stays valid when the list grows. Nothing empties the
// list between runs.
IParamValueQueue* PLUGIN_API SilentBlock::Reported::addParameterData(const ParamID& id,
                                                                     int32& index) {
    for (size_t i = 0; i < queues.size(); ++i) {
        if (queues[i]->getParameterId() == id) {
            index = static_cast<int32>(i);
            return queues[i].get();
        }
    }
    index = getParameterCount();
    queues.push_back(std::make_unique<Queue>(id));
    return queues.back().get();
}

tresult PLUGIN_API SilentBlock::Reported::queryInterface(const TUID asked, void** object) {
    return answerOnly<IParameterChanges>(this, asked, object);
}

void SilentBlock::addBuses(IComponent& component, IAudioProcessor& processor, BusDirection dir,
                           std::vector<int32>& widths) {
    // A negative count becomes 0, and 100 becomes 64.
    const int32 count = std::clamp(component.getBusCount(kAudio, dir), int32{0}, kMostBuses);
    for (int32 bus = 0; bus < count; ++bus) {
        int32 width = 0;
        SpeakerArrangement arrangement = 0;
        BusInfo info{};
        // The arrangement in force decides the width, and the declared channel count is the
        // fallback. If neither can be had, the bus still gets an entry of width 0, so that later
        // buses keep their index.
        if (processor.getBusArrangement(dir, bus, arrangement) == kResultOk) {
            width = SpeakerArr::getChannelCount(arrangement);
        } else if (component.getBusInfo(kAudio, dir, bus, info) == kResultOk) {
            width = std::max(int32{0}, info.channelCount);
        }
        widths.push_back(width);
        for (int32 c = 0; c < width; ++c) {
            channels.emplace_back(static_cast<size_t>(kFrames), 0.0f);
        }
    }
}

SilentBlock::SilentBlock(IComponent& component, IAudioProcessor& processor, double sampleRate) {
    addBuses(component, processor, kInput, inputWidths);
    addBuses(component, processor, kOutput, outputWidths);
    // The pointers only once every channel is made: they must not move.
    for (std::vector<float>& channel : channels) {
        pointers.push_back(channel.data());
    }
    // Runs on across both calls of busesOf, as the channels lie inputs first. With input widths 2
    // and 1 and one output of 2, the buses start at pointers 0, 2 and 3.
    size_t next = 0;
    auto busesOf = [&](const std::vector<int32>& widths, std::vector<AudioBusBuffers>& buses,
                       bool silent) {
        for (const int32 width : widths) {
            AudioBusBuffers bus{};
            bus.numChannels = width;
            // One bit per silent channel: width 2 gives 3. Shifting a 64-bit value by 64 is
            // undefined, hence the separate case for full width.
            bus.silenceFlags = !silent ? 0 : (width >= 64 ? ~uint64(0) : (uint64(1) << width) - 1);
            bus.channelBuffers32 = width > 0 ? &pointers[next] : nullptr;
            next += static_cast<size_t>(width);
            buses.push_back(bus);
        }
    };
    busesOf(inputWidths, inputs, true);
    busesOf(outputWidths, outputs, false);
    // Not playback: the transport stands at the start.
    context.state = 0;
    // With state 0 the flags that mark tempo and time signature as valid are clear too; the values
    // below are plain defaults for a processor that reads them regardless. The sample rate needs
    // no flag.
    context.sampleRate = sampleRate;
    context.tempo = 120.0;
    context.timeSigNumerator = 4;
    context.timeSigDenominator = 4;
}

tresult SilentBlock::run(IAudioProcessor& processor, IParameterChanges& changes) {
    ProcessData data;
    data.processMode = kOffline;
    data.symbolicSampleSize = kSample32;
    data.numSamples = kFrames;
    data.numInputs = static_cast<int32>(inputs.size());
    data.numOutputs = static_cast<int32>(outputs.size());
    data.inputs = inputs.empty() ? nullptr : inputs.data();
    data.outputs = outputs.empty() ? nullptr : outputs.data();
    data.inputParameterChanges = &changes;
    data.outputParameterChanges = &reported;
    data.processContext = &context;
    return processor.process(data);
}

} // namespace host
