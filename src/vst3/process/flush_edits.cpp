// Edits that have not reached the processor yet. They normally travel with the
// next block. While the host is stopped no block comes, so the timer delivers
// them; while it has suspended the effect they wait for the plug-in to be
// switched on again, since switching it on and off for each tick of a drag
// would cost a reset each time. A save delivers them first either way, or the
// restored project would lose the user's last edits. VST 3 lets a host flush
// parameters with a process call of 0 samples and no buses.
#include "base/critical_section.h"
#include "vst3/vst3_plugin.h"

using namespace Steinberg;
using namespace Steinberg::Vst;

namespace pendrel {

bool VST3Plugin::flushPendingEdits() {
    checkThread("setActive");
    if (!objects.processor || !pending.waiting.load(std::memory_order_acquire) || crashed()) {
        return false;
    }
    process.inputChanges.clearQueue();
    process.outputChanges.clearQueue();
    {
        // The window thread may wait here: the guard is only ever held briefly.
        ScopedLock guard(pending.pendingGuard);
        movePendingChanges();
    }
    if (process.inputChanges.getParameterCount() == 0) {
        return false;
    }
    // A processor is only called while active; an inactive one is switched on
    // for the call alone, without setProcessing: it is not processing audio.
    const bool wasActive = process.active;
    IComponent* component = objects.component.get();
    if (!wasActive && component != nullptr) {
        pluginCalls.run([&] { component->setActive(true); });
        readLatency(); // as after every switching on
    }
    ProcessData data{};
    data.processMode = kRealtime;
    data.symbolicSampleSize = kSample32;
    data.numSamples = 0;
    data.numInputs = 0;
    data.numOutputs = 0;
    data.inputs = nullptr;
    data.outputs = nullptr;
    data.inputParameterChanges = &process.inputChanges;
    data.outputParameterChanges = &process.outputChanges;
    data.inputEvents = nullptr;
    data.outputEvents = nullptr;
    data.processContext = nullptr;
    IAudioProcessor* processor = objects.processor.get();
    pluginCalls.run([&] { processor->process(data); });
    if (!wasActive && component != nullptr) {
        pluginCalls.run([&] { component->setActive(false); });
    }
    process.inputChanges.clearQueue();
    process.outputChanges.clearQueue();
    return true;
}

bool VST3Plugin::flushIfIdle(uint64& blocksSeen) {
    const uint64 now = process.blocksRun.load(std::memory_order_relaxed);
    const bool idle = now == blocksSeen;
    blocksSeen = now;
    // Switched off, it gets them when it is switched on: not on and off again
    // at every tick of a drag.
    return idle && process.active && flushPendingEdits();
}

void VST3Plugin::dropPendingEdits() {
    ScopedLock guard(pending.pendingGuard);
    pending.pendingChanges.clearQueue();
    pending.waiting.store(false, std::memory_order_release);
}

} // namespace pendrel
