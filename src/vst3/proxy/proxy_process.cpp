// A block of a plug-in in a worker process: the host's buses flattened into
// the block area's channels (the worker lays them out again on the same
// buses, which it reads from the same plug-in), the parameter points of the
// block beside them, the answer's output points put back into the block's
// output list. Nothing here allocates: the room is made at setup.
#include "vst3/proxy/proxy_object.h"

#include "vst3/remote/plugin_methods.h"

#include <pluginterfaces/vst/ivstparameterchanges.h>

using namespace Steinberg;
using namespace Steinberg::Vst;
using pendrel::remote::WireWriter;

namespace pendrel {

namespace {
// A block with no samples carries edits alone; it has no duration to wait
// half of. It is the window thread's (a refused setup's edits), which may
// wait a little longer than a block would.
constexpr std::int64_t kEditsOnlyWaitMicroseconds = 5000;
} // namespace

void ProxyObject::prepareBlocks() {
    const AreaLimits& limits = link->audio().limits();
    blocks.inputs.assign(static_cast<std::size_t>(limits.maxChannels), nullptr);
    blocks.outputs.assign(static_cast<std::size_t>(limits.maxChannels), nullptr);
    blocks.points.assign(static_cast<std::size_t>(limits.pointCapacity), ParameterPoint{});
}

tresult PLUGIN_API ProxyObject::setupProcessing(ProcessSetup& setup) {
    WireWriter in;
    in.i32(setup.processMode);
    in.i32(setup.symbolicSampleSize);
    in.i32(setup.maxSamplesPerBlock);
    in.f64(setup.sampleRate);
    const tresult result = ask(remote::plugin_method::kSetupProcessing, in);
    if (result == kResultOk && setup.sampleRate > 0) {
        blocks.sampleRate = setup.sampleRate;
    }
    return result;
}

tresult PLUGIN_API ProxyObject::process(ProcessData& data) {
    if (!link->hasAudio()) {
        return kResultFalse; // the worker was given up
    }
    AudioBlockHost& area = link->audio();
    const int32 most = area.limits().maxChannels;
    int32 ins = 0;
    for (int32 bus = 0; bus < data.numInputs && data.inputs != nullptr; ++bus) {
        const AudioBusBuffers& buffers = data.inputs[bus];
        for (int32 c = 0; c < buffers.numChannels && ins < most; ++c) {
            blocks.inputs[static_cast<std::size_t>(ins++)] =
                buffers.channelBuffers32 != nullptr ? buffers.channelBuffers32[c] : nullptr;
        }
    }
    int32 outs = 0;
    for (int32 bus = 0; bus < data.numOutputs && data.outputs != nullptr; ++bus) {
        AudioBusBuffers& buffers = data.outputs[bus];
        buffers.silenceFlags = 0;
        for (int32 c = 0; c < buffers.numChannels && outs < most; ++c) {
            blocks.outputs[static_cast<std::size_t>(outs++)] =
                buffers.channelBuffers32 != nullptr ? buffers.channelBuffers32[c] : nullptr;
        }
    }
    area.setShape(ins, outs);

    // The block's edits, as many as the area holds.
    int32 points = 0;
    const int32 room = static_cast<int32>(blocks.points.size());
    if (IParameterChanges* changes = data.inputParameterChanges) {
        const int32 queues = changes->getParameterCount();
        for (int32 q = 0; q < queues && points < room; ++q) {
            IParamValueQueue* queue = changes->getParameterData(q);
            if (queue == nullptr) {
                continue;
            }
            const ParamID param = queue->getParameterId();
            const int32 pointCount = queue->getPointCount();
            for (int32 p = 0; p < pointCount && points < room; ++p) {
                ParameterPoint& point = blocks.points[static_cast<std::size_t>(points)];
                if (queue->getPoint(p, point.sampleOffset, point.value) == kResultOk) {
                    point.id = param;
                    ++points;
                }
            }
        }
    }

    HostBlock block;
    block.inputs = blocks.inputs.data();
    block.outputs = blocks.outputs.data();
    block.numSamples = data.numSamples;
    block.points = blocks.points.data();
    block.pointCount = points;
    block.context = data.processContext;
    const std::int64_t wait = data.numSamples > 0
                                  ? waitBoundMicroseconds(data.numSamples, blocks.sampleRate)
                                  : kEditsOnlyWaitMicroseconds;
    const BlockAnswer answer = area.runBlock(block, wait);

    switch (answer.outcome) {
    case BlockOutcome::processed:
        if (IParameterChanges* out = data.outputParameterChanges) {
            for (int32 i = 0; i < answer.pointCount; ++i) {
                const ParameterPoint& point = answer.points[i];
                int32 queueIndex = 0;
                if (IParamValueQueue* queue = out->addParameterData(point.id, queueIndex)) {
                    int32 pointIndex = 0;
                    queue->addPoint(point.sampleOffset, point.value, pointIndex);
                }
            }
        }
        return answer.result;
    case BlockOutcome::lost:
        link->blockLost();
        return kResultOk; // passed through dry
    case BlockOutcome::passed:
        if (area.state() == PeerState::dead) {
            link->blockLost();
        } else if (area.state() == PeerState::hung) {
            link->blockHung();
        }
        return kResultOk;
    case BlockOutcome::late:
        if (area.state() == PeerState::hung) {
            link->blockHung();
        }
        return kResultOk;
    case BlockOutcome::refused:
        return kResultOk;
    }
    return kResultOk;
}

} // namespace pendrel
