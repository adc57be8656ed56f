// Audio blocks and the controller edits that travel with them.
//
// Edits arrive on the editor thread (performEdit) and are appended to
// pendingChanges under pendingGuard, which may allocate while held. The audio
// thread only *tries* the guard: when the editor thread holds it, the edits stay
// pending and go with the next block, so a block never waits for an allocation.
// Taking them is an exchange of the two lists, not a copy.
// The guard is never held across a call into the plug-in, and it is none of the
// effect's locks, so a performEdit made from inside a plug-in call that holds
// one of them cannot deadlock.
#include "base/critical_section.h"
#include "vst3/process/denormals.h"
#include "vst3/process/steady_block.h"

#include <pluginterfaces/vst/ivstprocesscontext.h>

#include <cstring>

using namespace Steinberg;
using namespace Steinberg::Vst;

namespace pendrel {

void VST3Plugin::notifyParameterChange(ParamID id, ParamValue value) {
    if (id == kNoParamId) {
        return; // names no parameter: no processor is handed it
    }
    ScopedLock guard(pending.pendingGuard);
    int32 index = 0;
    if (IParamValueQueue* queue = pending.pendingChanges.addParameterData(id, index)) {
        int32 point = 0;
        queue->addPoint(0, value, point); // same offset: the latest value replaces
    }
    pending.waiting.store(true, std::memory_order_release);
}

void VST3Plugin::drainPendingChanges() {
    // Only called when edits wait. The flag is only set and cleared under the
    // guard, so no edit is missed; one appended while we look goes with the
    // next block.
    if (!pending.pendingGuard.tryEnter()) {
        return;
    }
    movePendingChanges(); // nothing in it throws
    pending.pendingGuard.leave();
}

void VST3Plugin::movePendingChanges() {
    // The pending list holds what the input list must (one queue per id, in
    // the order of the first edits, one point at offset 0): the two trade
    // places, in constant time however many edits wait. The input list is
    // empty here, so the pending one is empty afterwards.
    process.inputChanges.swap(pending.pendingChanges);
    pending.pendingChanges.clearQueue();
    pending.waiting.store(false, std::memory_order_relaxed);
}

// Out of the way of the blocks that process.
void passStereo(float* const* inputs, float* const* outputs, int32 numSamples) {
    for (int c = 0; c < 2; ++c) {
        if (outputs[c] != inputs[c]) {
            std::memmove(outputs[c], inputs[c], sizeof(float) * static_cast<size_t>(numSamples));
        }
    }
}

void VST3Plugin::afterListsUsed() {
    if (process.outputChanges.used() > 0) {
        process.outputValues.take(process.outputChanges);
        process.outputChanges.clearQueue();
    }
    // The edits went with the block (or its first piece).
    if (process.inputChanges.used() > 0) {
        process.inputChanges.clearQueue();
    }
    process.inputEvents.clear();
    process.outputEvents.clear();
}

void VST3Plugin::failedBlock(float* const* inputs, float* const* outputs, int32 numSamples) {
    // What a failed process left in the output is not audio.
    passStereo(inputs, outputs, numSamples);
    // Only counted here: the timer tells the user, once per run.
    if (!process.lastFailed) {
        process.lastFailed = true;
        process.failedRuns.fetch_add(1, std::memory_order_relaxed);
    }
}

// One piece of at most the set-up maximum, of any layout.
PENDREL_BLOCK_INLINE void VST3Plugin::processPiece(float* const* inputs, float* const* outputs,
                                                   int32 numSamples) {
    tresult result = kResultFalse;
    ProcessData& data = process.data;
    const bool bound = process.buses.bind(inputs, outputs, numSamples, data);
    if (bound) {
        data.numSamples = numSamples;
        process.transport.next(process.context, numSamples);
        result = pluginCalls.process(process.processor, data);
    }
    if (!bound) {
        passStereo(inputs, outputs, numSamples);
    } else if (result == kResultOk) {
        process.buses.finish(inputs, outputs, numSamples);
        process.lastFailed = false;
    } else {
        failedBlock(inputs, outputs, numSamples);
    }
    if (listsUsed()) {
        afterListsUsed();
    }
}

void VST3Plugin::processBlock(const GateTry& gate, float** inputs, float** outputs,
                              int32 numSamples) {
    if (gate && inputs != nullptr && outputs != nullptr && numSamples >= 0) {
        ScopedFlushDenormals flush(process.flushMode);
        runBlock(inputs, outputs, numSamples);
    }
}

void VST3Plugin::runAnyBlock(float* const* inputs, float* const* outputs, int32 numSamples) {
    if (process.processor == nullptr) {
        return;
    }
    // Not set up, a component that is not active (its activation failed, or
    // it was switched off), or a plug-in that crashed: the audio passes
    // through, edits stay pending.
    if (!process.runs || pluginCalls.crashed()) {
        passStereo(inputs, outputs, numSamples);
        return;
    }
    countBlock();
    if (pending.waiting.load(std::memory_order_acquire)) {
        drainPendingChanges();
    }
    // Never more per call than the processor was set up for; the edits go
    // with the first piece.
    const int32 most = process.preparedMax > 0 ? process.preparedMax : numSamples;
    if (numSamples <= most) {
        processPiece(inputs, outputs, numSamples);
        return;
    }
    int32 done = 0;
    do {
        const int32 length = numSamples - done < most ? numSamples - done : most;
        float* in[2] = {inputs[0] + done, inputs[1] + done};
        float* out[2] = {outputs[0] + done, outputs[1] + done};
        processPiece(in, out, length);
        done += length;
    } while (done < numSamples);
}

} // namespace pendrel
