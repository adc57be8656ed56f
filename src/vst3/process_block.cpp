// Audio blocks and the controller edits that travel with them.
//
// Edits arrive on the editor thread (performEdit) and are appended to
// pendingChanges under pendingGuard, which may allocate while held. The audio
// thread only *tries* the guard: when the editor thread holds it, the edits stay
// pending and go with the next block, so a block never waits for an allocation.
// The guard is never held across a call into the plug-in, and it is not the
// effect's lock, so a performEdit made from inside a plug-in call that holds the
// effect's lock cannot deadlock.
#include "vst3/critical_section.h"
#include "vst3/vst3_plugin.h"

#include <pluginterfaces/vst/ivstprocesscontext.h>

using namespace Steinberg;
using namespace Steinberg::Vst;

namespace pendrel {

void VST3Plugin::notifyParameterChange(ParamID id, ParamValue value) {
    ScopedLock guard(pendingGuard);
    int32 index = 0;
    if (IParamValueQueue* queue = pendingChanges.addParameterData(id, index)) {
        int32 point = 0;
        queue->addPoint(0, value, point); // same offset: the latest value replaces
    }
    hasPending.store(true, std::memory_order_release);
}

void VST3Plugin::drainPendingChanges() {
    // Most blocks carry no edit: they do not touch the guard at all. The flag is
    // only set and cleared under the guard, so no edit is missed; one appended
    // while we look goes with the next block.
    if (!hasPending.load(std::memory_order_acquire)) {
        return;
    }
    ScopedTryLock guard(pendingGuard);
    if (!guard) {
        return;
    }
    movePendingChanges();
}

void VST3Plugin::movePendingChanges() {
    for (int32 i = 0; i < pendingChanges.getParameterCount(); ++i) {
        IParamValueQueue* pending = pendingChanges.getParameterData(i);
        if (pending == nullptr || pending->getParameterId() == kNoParamId ||
            pending->getPointCount() == 0) {
            continue;
        }
        int32 index = 0;
        // Pending ids are unique already: append without searching.
        IParamValueQueue* queue =
            inputChanges.appendParameterData(pending->getParameterId(), index);
        if (queue == nullptr) {
            continue;
        }
        for (int32 p = 0; p < pending->getPointCount(); ++p) {
            int32 offset = 0;
            ParamValue value = 0;
            if (pending->getPoint(p, offset, value) == kResultOk) {
                int32 added = 0;
                queue->addPoint(offset, value, added);
            }
        }
    }
    pendingChanges.clearQueue();
    hasPending.store(false, std::memory_order_relaxed);
}

void VST3Plugin::processBlock(float** inputs, float** outputs, int32 numSamples) {
    if (!processor) {
        return;
    }
    // Only this thread writes the count: no read-modify-write needed.
    blocksRun.store(blocksRun.load(std::memory_order_relaxed) + 1, std::memory_order_relaxed);
    inputChanges.clearQueue();
    outputChanges.clearQueue(); // the processor's output changes are never read
    drainPendingChanges();

    AudioBusBuffers inputBus{};
    inputBus.numChannels = 2;
    inputBus.silenceFlags = 0;
    inputBus.channelBuffers32 = inputs;
    AudioBusBuffers outputBus{};
    outputBus.numChannels = 2;
    outputBus.silenceFlags = 0;
    outputBus.channelBuffers32 = outputs;

    ProcessContext context{};
    context.state = ProcessContext::kPlaying;
    context.sampleRate = static_cast<double>(sampleRate);
    context.tempo = 2.0;
    context.timeSigNumerator = 4;
    context.timeSigDenominator = 4;

    ProcessData data{};
    data.processMode = kRealtime;
    data.symbolicSampleSize = kSample32;
    data.numSamples = numSamples;
    data.numInputs = 1;
    data.numOutputs = 1;
    data.inputs = &inputBus;
    data.outputs = &outputBus;
    data.inputParameterChanges = &inputChanges;
    data.outputParameterChanges = &outputChanges;
    data.inputEvents = nullptr;
    data.outputEvents = nullptr;
    data.processContext = &context;

    processor->process(data);
}

} // namespace pendrel
