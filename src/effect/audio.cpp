// The audio path: the host's audio thread enters here for every block.
#include "effect/pendrel_plugin.h"

#include "vst3/critical_section.h"

#include <algorithm>

namespace pendrel {

void PendrelPlugin::processAudio(float** inputs, float** outputs, int sampleCount) {
    // Without channel arrays there is nothing to read or write: touch nothing.
    if (sampleCount < 0 || inputs == nullptr || outputs == nullptr) {
        return;
    }
    if (plugin.load(std::memory_order_acquire) == nullptr) {
        // A load publishes its plug-in only at its end, holding the lock all
        // along: a busy lock means this block must wait for the new plug-in.
        // A free one costs no wait, and nothing can be published while we own it.
        ScopedTryLock idle(lock);
        if (idle && plugin.load(std::memory_order_acquire) == nullptr) {
            copyStereo(inputs, outputs, sampleCount);
            return;
        }
    }
    ScopedLock guard(lock);
    // Looked at again: a load or unload may have run while we waited.
    VST3Plugin* loaded = plugin.load(std::memory_order_acquire);
    // A processor must not process while inactive (plug-ins free their buffers
    // in setActive(false)); the audio passes through and edits stay pending.
    if (loaded == nullptr || !loaded->isActive()) {
        copyStereo(inputs, outputs, sampleCount);
        return;
    }
    // Never more per call than the plug-in was prepared for; edits go with the
    // first piece.
    const int piece = loaded->blockSize > 0 ? loaded->blockSize : sampleCount;
    int done = 0;
    do {
        const int length = std::min(piece, sampleCount - done);
        float* in[2] = {inputs[0] + done, inputs[1] + done};
        float* out[2] = {outputs[0] + done, outputs[1] + done};
        loaded->processBlock(in, out, length);
        done += length;
    } while (done < sampleCount);
}

} // namespace pendrel
