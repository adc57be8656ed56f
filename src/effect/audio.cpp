// The audio path: the host's audio thread enters here for every block.
//
// It never waits: it only tries the audio gate. While another thread holds it
// (a plug-in being swapped in, or reconfigured between blocks) the block passes
// through unchanged, as it does with no plug-in or an inactive one.
#include "effect/pendrel_plugin.h"
#include "vst3/process/denormals.h"
#include "vst3/process/steady_block.h"

namespace pendrel {

void PendrelPlugin::processAudio(float** inputs, float** outputs, int sampleCount) {
    // Flush-to-zero and denormals-are-zero for the plug-in, written first and
    // given back before the gate is left: the write waits for the work in
    // flight, and has the least of it here. Nothing here computes with
    // denormals. On some processors a block costs tens of nanoseconds more
    // with some placements of the two writes against the rest of the code
    // (the benchmark's own-work lines show it); this one measured clean.
    ScopedFlushDenormals flush(flushMode);
    // Without channel arrays, or with one whose channels are missing, there
    // is nothing to read or write: touch nothing.
    if (sampleCount < 0 || inputs == nullptr || outputs == nullptr || inputs[0] == nullptr ||
        inputs[1] == nullptr || outputs[0] == nullptr || outputs[1] == nullptr) {
        return;
    }
    GateTry gate(audioGate);
    VST3Plugin* current = forBlock(gate);
    if (current == nullptr) {
        copyStereo(inputs, outputs, sampleCount);
        return;
    }
    // It passes the audio through while inactive (a processor must not process
    // then) and splits the block into pieces of at most what it was set up for.
    current->runBlock(inputs, outputs, sampleCount);
    flush.restore();
}

} // namespace pendrel
