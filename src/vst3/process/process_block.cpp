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
#include "vst3/vst3_plugin.h"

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

namespace {
void copyStereo(float* const* inputs, float* const* outputs, int32 numSamples) {
    for (int c = 0; c < 2; ++c) {
        if (outputs[c] != inputs[c]) {
            std::memmove(outputs[c], inputs[c], sizeof(float) * static_cast<size_t>(numSamples));
        }
    }
}
} // namespace

// The piece's code is part of processBlock itself: between the host's call and
// the plug-in's process there is one call of ours and the fault guard.
#if defined(_MSC_VER)
#define PENDREL_PIECE_INLINE __forceinline
#else
#define PENDREL_PIECE_INLINE inline __attribute__((always_inline))
#endif

// One piece of at most the set-up maximum. The ProcessData, its buses and the
// context are the same objects every block: only what changes is written.
PENDREL_PIECE_INLINE void VST3Plugin::processPiece(float* const* inputs, float* const* outputs,
                                                   int32 numSamples) {
    tresult result = kResultFalse;
    bool bound = false;
    {
        // Flushing from the start of the piece: a write of the mode waits
        // for the stores before it, and the gate just drained them. Nothing
        // here computes with denormals.
        ScopedFlushDenormals flush;
        // Lists are cleared only when something was put in them: no plug-in
        // of ours sends events, and only some report output changes.
        if (process.outputChanges.used() > 0) {
            process.outputChanges.clearQueue();
        }
        if (!process.inputEvents.empty()) {
            process.inputEvents.clear();
        }
        if (!process.outputEvents.empty()) {
            process.outputEvents.clear();
        }
        ProcessData& data = process.data;
        bound = process.buses.bind(inputs, outputs, numSamples, data);
        if (bound) {
            data.numSamples = numSamples;
            process.transport.next(process.context, process.sampleRate, numSamples);
            result = pluginCalls.process(process.processor, data);
        }
    }
    if (!bound) {
        copyStereo(inputs, outputs, numSamples);
        return;
    }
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

void VST3Plugin::processPieces(float* const* inputs, float* const* outputs, int32 numSamples,
                               int32 most) {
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
    // Most blocks carry no edit: the list is cleared only after one that did.
    if (process.inputChanges.used() > 0) {
        process.inputChanges.clearQueue();
    }
    if (pending.waiting.load(std::memory_order_acquire)) {
        drainPendingChanges();
    }
    // Never more per call than the processor was set up for; the edits go
    // with the first piece.
    const int32 most = process.preparedMax > 0 ? process.preparedMax : numSamples;
    if (numSamples <= most) {
        processPiece(inputs, outputs, numSamples);
    } else {
        processPieces(inputs, outputs, numSamples, most);
    }
}

} // namespace pendrel
