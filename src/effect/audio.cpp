// The audio path: the host's audio thread enters here for every block.
//
// It never waits: it only tries the audio gate. While another thread holds it
// (a plug-in being swapped in, or reconfigured between blocks) the block passes
// through unchanged, as it does with no plug-in or an inactive one.
#include "effect/pendrel_plugin.h"

#include <algorithm>

namespace pendrel {

void PendrelPlugin::processAudio(float** inputs, float** outputs, int sampleCount) {
    // Without channel arrays there is nothing to read or write: touch nothing.
    if (sampleCount < 0 || inputs == nullptr || outputs == nullptr) {
        return;
    }
    GateTry gate(audioGate);
    VST3Plugin* loaded = gate ? plugin.load(std::memory_order_acquire) : nullptr;
    // A processor must not process while inactive (plug-ins free their buffers
    // in setActive(false)); the audio passes through and edits stay pending.
    if (loaded == nullptr || !loaded->isActive()) {
        copyStereo(inputs, outputs, sampleCount);
        return;
    }
    // Never more per call than the plug-in was prepared for; edits go with the
    // first piece.
    const int piece = loaded->blockSize > 0 ? loaded->blockSize : sampleCount;
    if (sampleCount <= piece) {
        loaded->processBlock(inputs, outputs, sampleCount); // the common case: one piece
        return;
    }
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
