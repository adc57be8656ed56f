// Edits that have not reached the processor yet. They normally travel with the
// next block. While the host is stopped no block comes, so the timer delivers
// them; while it has suspended the effect they wait for the plug-in to be
// switched on again, since switching it on and off for each tick of a drag
// would cost a reset each time. A save delivers them first either way, or the
// restored project would lose the user's last edits.
//
// VST 3 lets a host flush parameters with a process call of 0 samples and no
// buses, but plug-ins of some frameworks return from such a call before they
// look at its parameter changes: the edit would never reach their state. So
// the edits go with a short block of silence through the plug-in's own buses,
// on buffers of ours, as any block would carry them.
#include "base/critical_section.h"
#include "vst3/process/denormals.h"
#include "vst3/vst3_plugin.h"

#include <algorithm>
#include <cstring>

#include <windows.h>

using namespace Steinberg;
using namespace Steinberg::Vst;

namespace pendrel {

namespace {
uint64 allChannels(int32 channels) {
    return channels >= 64 ? ~uint64(0) : (uint64(1) << channels) - 1;
}
} // namespace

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
    // A processor is only called while active and processing; an inactive one
    // is switched on for this block alone, and off again.
    const bool wasActive = process.active;
    IComponent* component = objects.component.get();
    IAudioProcessor* processor = objects.processor.get();
    if (!wasActive) {
        if (component != nullptr) {
            pluginCalls.run([&] { component->setActive(true); });
            readLatency(); // as after every switching on
        }
        pluginCalls.run([&] { processor->setProcessing(true); });
    }
    processSilence();
    if (!wasActive) {
        pluginCalls.run([&] { processor->setProcessing(false); });
        if (component != nullptr) {
            pluginCalls.run([&] { component->setActive(false); });
        }
    }
    // What it reported goes where a block's reports go; every list is empty
    // again for the next block.
    afterListsUsed();
    return true;
}

void VST3Plugin::processSilence() {
    ProcessData& data = process.data;
    // The window thread's own mode, not the audio thread's memo.
    FlushModeMemo windowMode;
    ScopedFlushDenormals flush(windowMode);
    ProcessContext still{};
    process.transport.still(process.context, still);
    const int32 frames = std::min(kFlushSamples, process.preparedMax);
    bool bound = false;
    if (frames > 0 && !process.refusedSetup) {
        // Silence in, whatever the plug-in did to these buffers last time
        // (some process in place).
        std::memset(process.flushInput, 0, sizeof process.flushInput);
        float* in[2] = {process.flushInput[0], process.flushInput[1]};
        float* out[2] = {process.flushOutput[0], process.flushOutput[1]};
        bound = process.buses.bind(in, out, frames, data);
    }
    IAudioProcessor* processor = objects.processor.get();
    if (!bound) {
        // No setup it took holds (the last one was refused): no frames may
        // reach it, so it gets the call VST 3 defines for a flush, and
        // whether it reads that is its own business.
        ProcessData bare = data;
        bare.numSamples = 0;
        bare.numInputs = 0;
        bare.numOutputs = 0;
        bare.inputs = nullptr;
        bare.outputs = nullptr;
        bare.processContext = &still;
        pluginCalls.run([&] { processor->process(bare); });
        return;
    }
    for (int32 bus = 0; bus < data.numInputs; ++bus) {
        data.inputs[bus].silenceFlags = allChannels(data.inputs[bus].numChannels);
    }
    data.numSamples = frames;
    data.processContext = &still;
    // What it writes to its outputs stays in our buffers: no host hears it.
    pluginCalls.run([&] { processor->process(data); });
    // The next block binds its own buffers and flags, and counts its samples.
    data.processContext = &process.context;
}

bool VST3Plugin::flushIfIdle(uint64& blocksSeen) {
    const uint64 now = process.blocksRun.load(std::memory_order_relaxed);
    const bool idle = now == blocksSeen;
    blocksSeen = now;
    // Switched off, it gets them when it is switched on: not on and off again
    // at every tick of a drag.
    return idle && process.active && flushPendingEdits();
}

bool VST3Plugin::awaitBlockCarryingEdits() {
    checkThread("a save");
    if (!pending.waiting.load(std::memory_order_acquire)) {
        return true;
    }
    if (!process.runs || crashed()) {
        return false;
    }
    // A block's length as set up; at least a millisecond, at most a tenth of
    // a second (a host with huge blocks is flushed as if stopped).
    const double rate = settings.sampleRate > 0 ? settings.sampleRate : 44100.0;
    const double blockMs = 1000.0 * std::max(process.preparedMax, int32{1}) / rate;
    const ULONGLONG quiet = static_cast<ULONGLONG>(std::min(std::max(2.0 * blockMs, 2.0), 100.0));
    const ULONGLONG bound = 3 * quiet;
    const ULONGLONG start = GetTickCount64();
    uint64 seen = process.blocksRun.load(std::memory_order_relaxed);
    ULONGLONG lastBlock = start;
    for (;;) {
        if (!pending.waiting.load(std::memory_order_acquire)) {
            return true;
        }
        const ULONGLONG now = GetTickCount64();
        const uint64 blocks = process.blocksRun.load(std::memory_order_relaxed);
        if (blocks != seen) {
            seen = blocks;
            lastBlock = now;
        }
        if (now - lastBlock > quiet || now - start > bound) {
            return false;
        }
        Sleep(1);
    }
}

void VST3Plugin::dropPendingEdits() {
    ScopedLock guard(pending.pendingGuard);
    pending.pendingChanges.clearQueue();
    pending.waiting.store(false, std::memory_order_release);
}

} // namespace pendrel
