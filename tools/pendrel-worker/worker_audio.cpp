/*
 * Runs a plug-in's audio processing on a thread of its own, fed through a shared block area.
 * Prepare reads the plug-in's buses and parameters once and builds every buffer table and the
 * process data from them; each block then only fills in pointers, points and the sample count
 * before it calls the plug-in. Both work on one layout under the guard, so neither sees the
 * other's half-done state. Until prepare has run, and again after clear, blocks are refused.
 */
#include "worker_audio.h"

#include <algorithm>
#include <cstring>

using namespace Steinberg;
using namespace Steinberg::Vst;

namespace pendrel::worker {

WorkerAudio::~WorkerAudio() {
    stop();
}

bool WorkerAudio::open(const AreaNames& names) {
    // The peer outlives stop(), so an object opens successfully only once; a failed open resets it
    // and may be tried again.
    if (peer) {
        return false;
    }
    peer = AudioBlockPeer::open(names);
    // Manual-reset, so a stop asked for in the middle of a block is still set when the thread next
    // waits.
    stopSignal = remote::ScopedHandle(CreateEventW(nullptr, TRUE, FALSE, nullptr));
    if (!peer || !stopSignal) {
        peer.reset();
        return false;
    }
    // The thread uses the peer and the stop signal at once and without the guard, so both must
    // exist before it starts.
    thread = remote::ScopedHandle(CreateThread(nullptr, 0, &WorkerAudio::run, this, 0, nullptr));
    if (!thread) {
        peer.reset();
        return false;
    }
    // Blocks are due within a fraction of a host's period.
    SetThreadPriority(thread.get(), THREAD_PRIORITY_TIME_CRITICAL);
    return true;
}

void WorkerAudio::stop() {
    if (thread) {
        SetEvent(stopSignal.get());
        // A block inside a plug-in that hangs never ends: the process ends
        // around it.
        WaitForSingleObject(thread.get(), 5000);
        thread.reset();
    }
}

DWORD WINAPI WorkerAudio::run(void* self) {
    auto* audio = static_cast<WorkerAudio*>(self);
    for (;;) {
        const AudioBlockPeer::Wait waited = audio->peer->serveOne(
            [audio](const PeerBlock& given, int32& points) { return audio->block(given, points); },
            INFINITE, audio->stopSignal.get());
        // Only this result ends the thread; after any other it waits for the next block.
        if (waited == AudioBlockPeer::Wait::other) {
            return 0;
        }
    }
}

void WorkerAudio::prepare(IAudioProcessor* processor, IComponent* component,
                          IEditController* controller, const ProcessSetup& setup) {
    // Held to the end, plug-in queries included: a block that is running finishes first, and none
    // starts on a partly built layout.
    ScopedLock hold(guard);
    Layout& l = layout;
    l.processor = processor;
    // At least 1, as this is both the largest block accepted and the spacing of the scratch
    // channels.
    l.maxSamples = std::max<int32>(setup.maxSamplesPerBlock, 1);
    l.inputChannels.clear();
    l.outputChannels.clear();
    // Every audio bus, with its arrangement's channels: what Pendrel's side
    // lays out for the same plug-in.
    auto busesOf = [&](BusDirection dir, std::vector<int32>& channels) {
        const int32 count =
            component != nullptr
                ? pluginCalls([&] { return component->getBusCount(kAudio, dir); }, int32{0})
                : 0;
        for (int32 bus = 0; bus < count && bus < 64; ++bus) {
            SpeakerArrangement arrangement = 0;
            int32 channelCount = 0;
            if (pluginCalls([&] { return processor->getBusArrangement(dir, bus, arrangement); },
                            kResultFalse) == kResultOk) {
                channelCount = SpeakerArr::getChannelCount(arrangement);
            } else {
                BusInfo info{};
                if (pluginCalls([&] { return component->getBusInfo(kAudio, dir, bus, info); },
                                kResultFalse) == kResultOk) {
                    channelCount = info.channelCount;
                }
            }
            // Pushed even when both queries failed, as a bus of 0 channels, so that later buses
            // keep their index. The clamp also keeps a negative count out of the size sums below.
            channels.push_back(std::clamp<int32>(channelCount, 0, 64));
        }
    };
    busesOf(kInput, l.inputChannels);
    busesOf(kOutput, l.outputChannels);

    std::size_t inSlots = 0;
    for (int32 c : l.inputChannels) {
        inSlots += static_cast<std::size_t>(c);
    }
    std::size_t outSlots = 0;
    for (int32 c : l.outputChannels) {
        outSlots += static_cast<std::size_t>(c);
    }
    // Sized before the buses take pointers into them; resizing either one later would leave
    // channelBuffers32 dangling. Blocks therefore only overwrite the elements.
    l.inputSlots.assign(inSlots, nullptr);
    l.outputSlots.assign(outSlots, nullptr);
    // Two input and two output channels at 512 samples make 4 * 512 = 2048 floats.
    l.scratch.assign((inSlots + outSlots) * static_cast<std::size_t>(l.maxSamples), 0.0f);
    l.inputs.assign(l.inputChannels.size(), AudioBusBuffers{});
    l.outputs.assign(l.outputChannels.size(), AudioBusBuffers{});
    // Each bus points at its first slot in the flat table: with input buses of 2 and 1 channels,
    // bus 0 starts at slot 0 and bus 1 at slot 2.
    std::size_t slot = 0;
    for (std::size_t b = 0; b < l.inputs.size(); ++b) {
        l.inputs[b].numChannels = l.inputChannels[b];
        l.inputs[b].channelBuffers32 = l.inputSlots.data() + slot;
        slot += static_cast<std::size_t>(l.inputChannels[b]);
    }
    slot = 0;
    for (std::size_t b = 0; b < l.outputs.size(); ++b) {
        l.outputs[b].numChannels = l.outputChannels[b];
        l.outputs[b].channelBuffers32 = l.outputSlots.data() + slot;
        slot += static_cast<std::size_t>(l.outputChannels[b]);
    }

    // As in process: queues for every parameter, and a list for output
    // changes only for a plug-in with read-only parameters.
    int32 parameters = controller != nullptr
                           ? pluginCalls([&] { return controller->getParameterCount(); }, int32{0})
                           : 0;
    parameters = std::clamp<int32>(parameters, 0, 65536);
    bool anyReadOnly = false;
    for (int32 i = 0; i < parameters; ++i) {
        ParameterInfo info{};
        if (pluginCalls([&] { return controller->getParameterInfo(i, info); }, kResultFalse) ==
            kResultOk) {
            anyReadOnly |= (info.flags & ParameterInfo::kIsReadOnly) != 0;
        }
    }
    l.inputChanges.reserve(static_cast<std::size_t>(parameters), 4);
    l.outputChanges.reserve(static_cast<std::size_t>(parameters), 4);
    l.offerOutputChanges = anyReadOnly;

    ProcessData& data = l.data;
    // The pointers set here lead into the layout itself, so they hold until the next prepare and
    // blocks need not set them again.
    data = ProcessData{};
    data.processMode = setup.processMode;
    data.symbolicSampleSize = setup.symbolicSampleSize;
    data.numInputs = static_cast<int32>(l.inputs.size());
    data.numOutputs = static_cast<int32>(l.outputs.size());
    data.inputs = l.inputs.empty() ? nullptr : l.inputs.data();
    data.outputs = l.outputs.empty() ? nullptr : l.outputs.data();
    data.inputParameterChanges = &l.inputChanges;
    data.outputParameterChanges = anyReadOnly ? &l.outputChanges : nullptr;
    data.inputEvents = &l.inputEvents;
    data.outputEvents = &l.outputEvents;
    data.processContext = &l.context;
}

void WorkerAudio::clear() {
    // Waits for a running block, so once this returns no block uses the processor and the caller
    // may release it.
    ScopedLock hold(guard);
    layout.processor = nullptr;
}

tresult WorkerAudio::block(const PeerBlock& given, int32& outputPoints) {
    ScopedLock hold(guard);
    Layout& l = layout;
    // Set first, so a refused block reports no points.
    outputPoints = 0;
    // A block longer than maxSamples would run past its scratch channel: at 512, a block of 513 is
    // refused, while one of 0 samples goes through.
    if (l.processor == nullptr || given.numSamples > l.maxSamples || given.numSamples < 0 ||
        pluginCalls.crashed()) {
        return kResultFalse;
    }
    const std::size_t samples = static_cast<std::size_t>(given.numSamples);
    // Runs on from the inputs into the outputs, so no two slots share a scratch channel: after 2
    // inputs, output 0 owns channel 2, at float 1024 when maxSamples is 512.
    std::size_t scratchAt = 0;
    for (std::size_t k = 0; k < l.inputSlots.size(); ++k, ++scratchAt) {
        float* own = l.scratch.data() + scratchAt * static_cast<std::size_t>(l.maxSamples);
        if (k < static_cast<std::size_t>(given.inputCount) && given.inputs[k] != nullptr) {
            l.inputSlots[k] = const_cast<float*>(given.inputs[k]);
        } else {
            // An input that was not given reads as silence. It is cleared for each block, since
            // the plug-in may have written to the buffer before.
            std::memset(own, 0, samples * sizeof(float));
            l.inputSlots[k] = own;
        }
    }
    for (std::size_t k = 0; k < l.outputSlots.size(); ++k, ++scratchAt) {
        float* own = l.scratch.data() + scratchAt * static_cast<std::size_t>(l.maxSamples);
        // An output nobody asked for still needs memory to write to; what lands in scratch is
        // dropped.
        l.outputSlots[k] =
            k < static_cast<std::size_t>(given.outputCount) && given.outputs[k] != nullptr
                ? given.outputs[k]
                : own;
    }
    for (AudioBusBuffers& bus : l.inputs) {
        bus.silenceFlags = 0;
    }
    // The plug-in may have set these flags in the last block; zero marks no channel as silent.
    for (AudioBusBuffers& bus : l.outputs) {
        bus.silenceFlags = 0;
    }
    for (int32 i = 0; i < given.pointCount; ++i) {
        const ParameterPoint& point = given.points[i];
        int32 index = 0;
        // Without a queue for its parameter, the point is dropped and the block goes on.
        if (IParamValueQueue* queue = l.inputChanges.addParameterData(point.id, index)) {
            queue->addPoint(point.sampleOffset, point.value, index);
        }
    }
    if (given.context != nullptr) {
        l.context = *given.context;
    }
    l.data.numSamples = given.numSamples;

    const tresult result = pluginCalls.process(l.processor, l.data);
    if (pluginCalls.crashed()) {
        // Nothing of a plug-in that crashed runs on: Pendrel sees this
        // process end and switches it off.
        TerminateProcess(GetCurrentProcess(), 4);
    }

    if (l.offerOutputChanges) {
        const int32 queues = l.outputChanges.getParameterCount();
        for (int32 q = 0; q < queues; ++q) {
            IParamValueQueue* queue = l.outputChanges.getParameterData(q);
            if (queue == nullptr) {
                continue;
            }
            const ParamID param = queue->getParameterId();
            const int32 count = queue->getPointCount();
            // Flattens the queues into one list, queue by queue, and stops at the capacity given.
            // The count moves only after a successful read, so a failed one leaves its entry to be
            // overwritten by the next point.
            for (int32 p = 0; p < count && outputPoints < given.outputPointCapacity; ++p) {
                ParameterPoint& out = given.outputPoints[outputPoints];
                if (queue->getPoint(p, out.sampleOffset, out.value) == kResultOk) {
                    out.id = param;
                    // Keeps the offset inside the block: 300 in a block of 256 becomes 255, and a
                    // block of 0 samples gives 0.
                    out.sampleOffset = std::clamp<int32>(out.sampleOffset, 0,
                                                         std::max<int32>(given.numSamples - 1, 0));
                    ++outputPoints;
                }
            }
        }
    }
    // Emptied only after the output points are copied out, so the next block starts without this
    // one's changes and events.
    l.inputChanges.clearQueue();
    l.outputChanges.clearQueue();
    l.inputEvents.clear();
    l.outputEvents.clear();
    return result;
}

} // namespace pendrel::worker
