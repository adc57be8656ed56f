/*
 * Keeps one queue per parameter id and finds it through a hash index whose entries count only
 * while they carry the current round. A known id gets its queue back; a new one takes the next
 * kept queue object, or a fresh one, and is entered in the index. Queues below usedQueues are in
 * use, the others wait for reuse. The index grows before the queue vector does, so a probe meets a
 * free slot and ends.
 */
#include "vst3/process/parameter_changes.h"

#include <new>
#include <utility>

using namespace Steinberg;
using namespace Steinberg::Vst;

namespace pendrel {

namespace {
// self must arrive already cast to the interface in question, since a void pointer allows no base
// adjustment here.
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

tresult PLUGIN_API ParameterValueQueue::queryInterface(const TUID requested, void** obj) {
    return answer(requested, IParamValueQueue::iid, static_cast<IParamValueQueue*>(this), obj);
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

tresult PLUGIN_API ParameterValueQueue::addPoint(int32 sampleOffset, ParamValue value,
                                                 int32& index) {
    // The end is right for an offset later than those present. With offsets {0, 10}, adding 5
    // stops at index 1 and goes in there, moving 10 to index 2.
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

tresult PLUGIN_API ParameterChanges::queryInterface(const TUID requested, void** obj) {
    return answer(requested, IParameterChanges::iid, static_cast<IParameterChanges*>(this), obj);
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
    const int32 found = find(id);
    if (found >= 0) {
        index = found;
        return queues[static_cast<size_t>(found)].get();
    }
    return appendParameterData(id, index);
}

IParamValueQueue* ParameterChanges::appendParameterData(ParamID id, int32& index) {
    if (static_cast<size_t>(usedQueues) == queues.size()) {
        // The index first: a queue object is only made once the index has
        // room for it.
        if (!growIndex(queues.size() + 1)) {
            index = -1;
            return nullptr;
        }
        try {
            queues.push_back(std::make_unique<ParameterValueQueue>(id));
        } catch (const std::bad_alloc&) {
            index = -1;
            return nullptr;
        }
    }
    ParameterValueQueue* queue = queues[static_cast<size_t>(usedQueues)].get();
    // A kept queue still holds its former id and points until this call.
    queue->reset(id);
    insert(id, usedQueues);
    index = usedQueues++;
    return queue;
}

// The product wraps at 32 bits and its top bits pick the slot: id 1 with shift 28 gives 2654435769
// >> 28 = 9, within 16 slots. A table must exist first, as shifting by the initial 32 is
// undefined.
size_t ParameterChanges::home(ParamID id) const {
    // Fibonacci hashing: ids that differ only in their high bits, or that are
    // consecutive, still spread over the table.
    return static_cast<size_t>(static_cast<uint32>(id * 2654435769u) >> indexShift);
}

int32 ParameterChanges::find(ParamID id) const {
    if (slots.empty()) {
        return -1;
    }
    const size_t mask = slots.size() - 1;
    for (size_t i = home(id);; i = (i + 1) & mask) {
        // Entries are not removed singly within a round, so a free slot on the probe path proves
        // the id absent.
        if (slots[i].round != round) {
            return -1;
        }
        if (slots[i].id == id) {
            return slots[i].queue;
        }
    }
}

// Expects an id not yet entered this round and at least one free slot; it checks neither, and a
// full table would loop forever.
void ParameterChanges::insert(ParamID id, int32 queue) {
    const size_t mask = slots.size() - 1;
    size_t i = home(id);
    while (slots[i].round == round) {
        i = (i + 1) & mask;
    }
    slots[i] = Slot{id, queue, round};
}

bool ParameterChanges::growIndex(size_t queueCount) {
    size_t size = 16;
    // size and shift move together: 9 queues need 18 slots, giving size 32 and shift 27.
    unsigned shift = 28;
    while (size < 2 * queueCount) {
        size *= 2;
        --shift;
    }
    if (size <= slots.size()) {
        return true;
    }
    try {
        std::vector<Slot> grown(size, Slot{kNoParamId, -1, 0});
        slots.swap(grown);
    } catch (const std::bad_alloc&) {
        return false;
    }
    // Set before the inserts, because home reads it; positions depend on the table size, so old
    // ones cannot be copied over.
    indexShift = shift;
    for (int32 q = 0; q < usedQueues; ++q) {
        insert(queues[static_cast<size_t>(q)]->getParameterId(), q);
    }
    return true;
}

void ParameterChanges::swap(ParameterChanges& other) noexcept {
    queues.swap(other.queues);
    std::swap(usedQueues, other.usedQueues);
    // Slots, round and shift belong together: with another list's round or shift, lookups would
    // miss entries or take stale ones as current.
    slots.swap(other.slots);
    std::swap(round, other.round);
    std::swap(indexShift, other.indexShift);
}

void ParameterChanges::reserve(size_t queueCount, size_t pointsPerQueue) {
    try {
        if (!growIndex(queueCount)) {
            return;
        }
        queues.reserve(queueCount);
        while (queues.size() < queueCount) {
            queues.push_back(std::make_unique<ParameterValueQueue>());
        }
        // Covers queues beyond queueCount too, when the list already held more.
        for (auto& queue : queues) {
            queue->reservePoints(pointsPerQueue);
        }
    } catch (const std::bad_alloc&) {
        // Reserving ahead is an optimisation; the lists still grow on demand.
    }
}

} // namespace pendrel
