// Audio blocks and the controller edits that travel with them.
//
// Edits arrive on the editor thread (performEdit) and are appended to
// pendingChanges under pendingGuard, which may allocate while held. The audio
// thread only *tries* the guard: when the editor thread holds it, the edits stay
// pending and go with the next block, so a block never waits for an allocation.
// The guard is never held across a call into the plug-in, and it is none of the
// effect's locks, so a performEdit made from inside a plug-in call that holds
// one of them cannot deadlock.
#include "base/critical_section.h"
#include "vst3/process/denormals.h"
#include "vst3/vst3_plugin.h"

#include <pluginterfaces/vst/ivstprocesscontext.h>

#include <cstring>

using namespace Steinberg;
using namespace Steinberg::Vst;

namespace pendrel {

void VST3Plugin::notifyParameterChange(ParamID id, ParamValue value) {
    ScopedLock guard(pending.pendingGuard);
    int32 index = 0;
    if (IParamValueQueue* queue = pending.pendingChanges.addParameterData(id, index)) {
        int32 point = 0;
        queue->addPoint(0, value, point); // same offset: the latest value replaces
    }
    pending.waiting.store(true, std::memory_order_release);
}

void VST3Plugin::drainPendingChanges() {
    // Most blocks carry no edit: they do not touch the guard at all. The flag is
    // only set and cleared under the guard, so no edit is missed; one appended
    // while we look goes with the next block.
    if (!pending.waiting.load(std::memory_order_acquire)) {
        return;
    }
    if (!pending.pendingGuard.tryEnter()) {
        return;
    }
    movePendingChanges(); // moves and clears: nothing in it throws
    pending.pendingGuard.leave();
}

void VST3Plugin::movePendingChanges() {
    for (int32 i = 0; i < pending.pendingChanges.getParameterCount(); ++i) {
        IParamValueQueue* edits = pending.pendingChanges.getParameterData(i);
        if (edits == nullptr || edits->getParameterId() == kNoParamId ||
            edits->getPointCount() == 0) {
            continue;
        }
        int32 index = 0;
        // Pending ids are unique already: append without searching.
        IParamValueQueue* queue =
            process.inputChanges.appendParameterData(edits->getParameterId(), index);
        if (queue == nullptr) {
            continue;
        }
        for (int32 p = 0; p < edits->getPointCount(); ++p) {
            int32 offset = 0;
            ParamValue value = 0;
            if (edits->getPoint(p, offset, value) == kResultOk) {
                int32 added = 0;
                queue->addPoint(offset, value, added);
            }
        }
    }
    pending.pendingChanges.clearQueue();
    pending.waiting.store(false, std::memory_order_relaxed);
}

namespace {
void copyStereo(float* const* inputs, float* const* outputs, int32 numSamples) {
    for (int c = 0; c < 2; ++c) {
        if (outputs[c] != inputs[c]) {
            std::memmove(outputs[c], inputs[c], sizeof(float) * static_cast<size_t>(numSamples));
        }
    }
}
} // namespace

void VST3Plugin::processBlock(const GateTry& gate, float** inputs, float** outputs,
                              int32 numSamples) {
    if (!gate || process.processor == nullptr || inputs == nullptr || outputs == nullptr ||
        numSamples < 0) {
        return;
    }
    // Not set up, a component that is not active (its activation failed, or
    // it was switched off), or a plug-in that crashed: the audio passes
    // through, edits stay pending.
    if (process.refusedSetup || (process.componentGates && !process.active) ||
        pluginCalls.crashed()) {
        copyStereo(inputs, outputs, numSamples);
        return;
    }
    // Only this thread writes the count: no read-modify-write needed.
    process.blocksRun.store(process.blocksRun.load(std::memory_order_relaxed) + 1,
                            std::memory_order_relaxed);
    process.inputChanges.clearQueue();
    drainPendingChanges();

    // Never more per call than the processor was set up for.
    const int32 most = process.preparedMax > 0 ? process.preparedMax : numSamples;
    int32 done = 0;
    do {
        const int32 length = numSamples - done < most ? numSamples - done : most;
        float* in[2] = {inputs[0] + done, inputs[1] + done};
        float* out[2] = {outputs[0] + done, outputs[1] + done};
        processPiece(in, out, length);
        process.inputChanges.clearQueue(); // the edits went with the first piece
        done += length;
    } while (done < numSamples);
}

void VST3Plugin::processPiece(float** inputs, float** outputs, int32 numSamples) {
    process.outputChanges.clearQueue();
    process.inputEvents.clear();
    process.outputEvents.clear();

    ProcessData data{};
    if (!process.buses.bind(inputs, outputs, numSamples, data)) {
        copyStereo(inputs, outputs, numSamples);
        return;
    }
    ProcessContext context{};
    process.transport.fill(context, process.sampleRate);

    data.processMode = kRealtime;
    data.symbolicSampleSize = kSample32;
    data.numSamples = numSamples;
    data.inputParameterChanges = &process.inputChanges;
    data.outputParameterChanges = &process.outputChanges;
    data.inputEvents = &process.inputEvents;
    data.outputEvents = &process.outputEvents;
    data.processContext = &context;

    tresult result = kResultFalse;
    {
        ScopedFlushDenormals flush;
        IAudioProcessor* processor = process.processor;
        result = pluginCalls([processor, &data] { return processor->process(data); }, kResultFalse);
    }
    process.transport.advance(numSamples);
    if (result == kResultOk) {
        process.buses.finish(inputs, outputs, numSamples);
        process.lastFailed = false;
    } else {
        // What a failed process left in the output is not audio.
        copyStereo(inputs, outputs, numSamples);
        // Only counted here: the timer tells the user, once per run.
        if (!process.lastFailed) {
            process.lastFailed = true;
            process.failedRuns.fetch_add(1, std::memory_order_relaxed);
        }
    }
    if (process.outputChanges.used() > 0) {
        process.outputValues.take(process.outputChanges);
    }
}

} // namespace pendrel
