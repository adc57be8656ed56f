// The steady block: what nearly every block of a running plug-in is, inline
// in the effect's audio entry so that one call of ours and the fault guard lie
// between the host and the plug-in's process. Plain stereo buses bound, a
// block within the set-up maximum: only the channel pointers, the sample
// count and the transport are written, and edits waiting are taken in. Every other block
// takes runAnyBlock (process_block.cpp). Its caller has flush-to-zero and
// denormals-are-zero set (ScopedFlushDenormals), as processBlock and the audio
// entry do.
#pragma once

#include "vst3/vst3_plugin.h"

#if defined(_MSC_VER)
#define PENDREL_BLOCK_INLINE __forceinline
#else
#define PENDREL_BLOCK_INLINE inline __attribute__((always_inline))
#endif

namespace pendrel {

// The host's input to its output unchanged: for blocks that do not process.
#if defined(_MSC_VER)
__declspec(noinline)
#else
__attribute__((noinline, cold))
#endif
    void passStereo(float* const* inputs, float* const* outputs, Steinberg::int32 numSamples);

PENDREL_BLOCK_INLINE void VST3Plugin::runBlock(float* const* inputs, float* const* outputs,
                                               Steinberg::int32 numSamples) {
    if (!process.runs || numSamples > process.preparedMax || !process.buses.steady() ||
        pluginCalls.crashed()) {
        runAnyBlock(inputs, outputs, numSamples);
        return;
    }
    countBlock();
    // Edits go with this block (the list is empty between blocks).
    if (pending.waiting.load(std::memory_order_acquire)) {
        drainPendingChanges();
    }
    process.buses.bindSteady(inputs, outputs);
    process.data.numSamples = numSamples;
    process.transport.next(process.context, numSamples);
    const Steinberg::tresult result = pluginCalls.process(process.processor, process.data);
    if (result == Steinberg::kResultOk) {
        process.lastFailed = false;
    } else {
        failedBlock(inputs, outputs, numSamples);
    }
    if (listsUsed()) {
        afterListsUsed();
    }
}

} // namespace pendrel
