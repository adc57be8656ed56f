/*
 * Runs the tilt and gain effect as a VST 3 audio component. Edits from the host arrive in process
 * as parameter changes and recalled states arrive through setState; both end as normalised values
 * in the same two atomics. Each process call turns these into decibel targets for the DSP object,
 * which ramps to them over the block, or jumps when a state was just recalled. The two stereo
 * buses are created once in initialize, and other arrangements are refused.
 */
#include "processor.h"

#include "ids.h"

#include "pluginterfaces/vst/ivstparameterchanges.h"
#include "pluginterfaces/vst/vstspeaker.h"

using namespace Steinberg;
using namespace Steinberg::Vst;

namespace tiltgain {

Processor::Processor() : gain(defaultSettings().gain), tilt(defaultSettings().tilt) {
    setControllerClass(kControllerUid);
}

tresult PLUGIN_API Processor::initialize(FUnknown* context) {
    const tresult result = Component::initialize(context);
    if (result != kResultOk) {
        return result;
    }
    audioInputs.emplace_back(owned(
        new AudioBus(STR16("Stereo In"), kMain, BusInfo::kDefaultActive, SpeakerArr::kStereo)));
    audioOutputs.emplace_back(owned(
        new AudioBus(STR16("Stereo Out"), kMain, BusInfo::kDefaultActive, SpeakerArr::kStereo)));
    return kResultOk;
}

// Converts the stored normalised values to decibels: a gain of 0.375 gives -24 + 0.375 * 48 = -6
// dB.
void Processor::applyTargets() {
    const Settings s = current();
    dsp.setTargets(toPlain(s.gain, kGainMinDb, kGainMaxDb),
                   toPlain(s.tilt, kTiltMinDb, kTiltMaxDb));
}

tresult PLUGIN_API Processor::setActive(TBool state) {
    if (state) {
        // Targets go first because reset copies them into the current weights; in the reverse
        // order a reactivated component would ramp from its old weights.
        applyTargets();
        dsp.reset();
    }
    return Component::setActive(state);
}

tresult PLUGIN_API Processor::setState(IBStream* state) {
    Settings loaded = current();
    if (!readSettings(state, loaded)) {
        return kResultFalse;
    }
    gain.store(loaded.gain);
    tilt.store(loaded.tilt);
    recalled.store(true);
    return kResultOk;
}

tresult PLUGIN_API Processor::getState(IBStream* state) {
    return writeSettings(state, current()) ? kResultOk : kResultFalse;
}

tresult PLUGIN_API Processor::setBusArrangements(SpeakerArrangement* inputs, int32 numIns,
                                                 SpeakerArrangement* outputs, int32 numOuts) {
    // The counts are tested first, so that neither array is read unless it has its one entry.
    if (numIns == 1 && numOuts == 1 && inputs[0] == SpeakerArr::kStereo &&
        outputs[0] == SpeakerArr::kStereo) {
        return kResultTrue;
    }
    return kResultFalse;
}

tresult PLUGIN_API Processor::getBusArrangement(BusDirection dir, int32 index,
                                                SpeakerArrangement& arrangement) {
    if (index != 0 || (dir != kInput && dir != kOutput)) {
        return kInvalidArgument;
    }
    arrangement = SpeakerArr::kStereo;
    return kResultTrue;
}

tresult PLUGIN_API Processor::canProcessSampleSize(int32 size) {
    return size == kSample32 ? kResultTrue : kResultFalse;
}

tresult PLUGIN_API Processor::setupProcessing(ProcessSetup& setup) {
    dsp.setSampleRate(setup.sampleRate);
    return kResultOk;
}

void Processor::readParameterChanges(IParameterChanges* changes) {
    if (changes == nullptr) {
        return;
    }
    const int32 count = changes->getParameterCount();
    for (int32 i = 0; i < count; ++i) {
        IParamValueQueue* queue = changes->getParameterData(i);
        if (queue == nullptr || queue->getPointCount() <= 0) {
            continue;
        }
        // The block ramps to the last value of each queue.
        int32 offset = 0;
        ParamValue value = 0.0;
        if (queue->getPoint(queue->getPointCount() - 1, offset, value) != kResultTrue) {
            continue;
        }
        // Points out of range are dropped, not clamped: after 0.4, a value of 1.2 leaves 0.4 in
        // place.
        if (value < 0.0 || value > 1.0) {
            continue;
        }
        switch (queue->getParameterId()) {
        case kGainId:
            gain.store(value);
            break;
        case kTiltId:
            tilt.store(value);
            break;
        default:
            break;
        }
    }
}

tresult PLUGIN_API Processor::process(ProcessData& data) {
    readParameterChanges(data.inputParameterChanges);
    applyTargets();
    // One exchange both reads and clears the flag, so a recall arriving at that moment is not
    // wiped by a separate clear.
    if (recalled.exchange(false)) {
        dsp.snap();
    }
    // By now the new values are already targets; the ramp to them waits for the next block that
    // has samples.
    if (data.numSamples <= 0 || data.numInputs < 1 || data.numOutputs < 1) {
        return kResultOk; // a parameter flush
    }
    AudioBusBuffers& in = data.inputs[0];
    AudioBusBuffers& out = data.outputs[0];
    const int32 channels = in.numChannels < out.numChannels ? in.numChannels : out.numChannels;
    if (in.channelBuffers32 == nullptr || out.channelBuffers32 == nullptr) {
        return kResultOk;
    }
    dsp.process(in.channelBuffers32, out.channelBuffers32, channels, data.numSamples);
    // Zero marks no channel as silent: the filter's memory can still sound when the input has gone
    // quiet.
    out.silenceFlags = 0;
    return kResultOk;
}

} // namespace tiltgain
