#include "vst3/parameter_changes.h"

#include <new>

using namespace Steinberg;
using namespace Steinberg::Vst;

namespace pendrel {

namespace {
// Success adds no reference: both classes answer 1 from addRef and release, and their lifetime
// belongs to their owner.
tresult answer(const TUID iid, const TUID own, void* self, void** obj) {
    if (FUnknownPrivate::iidEqual(iid, own) || FUnknownPrivate::iidEqual(iid, FUnknown::iid)) {
        *obj = self;
        return kResultOk;
    }
    *obj = nullptr;
    return kNoInterface;
}
} // namespace

ParameterValueQueue::ParameterValueQueue(ParamID id) : parameterId(id) {}

tresult PLUGIN_API ParameterValueQueue::queryInterface(const TUID iid, void** obj) {
    return answer(iid, IParamValueQueue::iid, static_cast<IParamValueQueue*>(this), obj);
}

int32 PLUGIN_API ParameterValueQueue::getPointCount() {
    return static_cast<int32>(points.size());
}

tresult PLUGIN_API ParameterValueQueue::getPoint(int32 index, int32& sampleOffset,
                                                 ParamValue& value) {
    if (index < 0 || index >= getPointCount()) {
        return kResultFalse;
    }
    sampleOffset = points[static_cast<size_t>(index)].sampleOffset;
    value = points[static_cast<size_t>(index)].value;
    return kResultTrue;
}

// With points at offsets 0 and 64, adding 32 stops at i = 1 and inserts there, adding 64
// overwrites the second value, and adding 200 finds no stop and goes to the end.
tresult PLUGIN_API ParameterValueQueue::addPoint(int32 sampleOffset, ParamValue value,
                                                 int32& index) {
    size_t at = points.size();
    for (size_t i = 0; i < points.size(); ++i) {
        if (points[i].sampleOffset == sampleOffset) {
            points[i].value = value;
            index = static_cast<int32>(i);
            return kResultTrue;
        }
        if (points[i].sampleOffset > sampleOffset) {
            at = i;
            break;
        }
    }
    // A failed allocation becomes a result code, so no exception crosses the plug-in interface;
    // the existing points stay as they were.
    try {
        points.insert(points.begin() + static_cast<std::ptrdiff_t>(at), Point{sampleOffset, value});
    } catch (const std::bad_alloc&) {
        index = -1;
        return kOutOfMemory;
    }
    index = static_cast<int32>(at);
    return kResultTrue;
}

void ParameterValueQueue::reset(ParamID id) {
    parameterId = id;
    points.clear(); // keeps the capacity
}

tresult PLUGIN_API ParameterChanges::queryInterface(const TUID iid, void** obj) {
    return answer(iid, IParameterChanges::iid, static_cast<IParameterChanges*>(this), obj);
}

int32 PLUGIN_API ParameterChanges::getParameterCount() {
    return usedQueues;
}

IParamValueQueue* PLUGIN_API ParameterChanges::getParameterData(int32 index) {
    if (index < 0 || index >= usedQueues) {
        return nullptr;
    }
    return queues[static_cast<size_t>(index)].get();
}

IParamValueQueue* PLUGIN_API ParameterChanges::addParameterData(const ParamID& id, int32& index) {
    for (int32 i = 0; i < usedQueues; ++i) {
        if (queues[static_cast<size_t>(i)]->getParameterId() == id) {
            index = i;
            return queues[static_cast<size_t>(i)].get();
        }
    }
    return appendParameterData(id, index);
}

IParamValueQueue* ParameterChanges::appendParameterData(ParamID id, int32& index) {
    if (static_cast<size_t>(usedQueues) == queues.size()) {
        try {
            queues.push_back(std::make_unique<ParameterValueQueue>(id));
        } catch (const std::bad_alloc&) {
            index = -1;
            return nullptr;
        }
    }
    ParameterValueQueue* queue = queues[static_cast<size_t>(usedQueues)].get();
    queue->reset(id);
    index = usedQueues++;
    return queue;
}

void ParameterChanges::reserve(size_t queueCount, size_t pointsPerQueue) {
    try {
        queues.reserve(queueCount);
        while (queues.size() < queueCount) {
            queues.push_back(std::make_unique<ParameterValueQueue>());
        }
        for (auto& queue : queues) {
            queue->reservePoints(pointsPerQueue);
        }
    } catch (const std::bad_alloc&) {
        // Reserving ahead is an optimisation; the lists still grow on demand.
    }
}

} // namespace pendrel
