/*
 * Carries values from the audio thread to the window thread through atomics in a sorted table.
 * take stores a value, then raises its slot's flag, then the table's; publish lowers the table's
 * flag first, so a value arriving meanwhile is read now or leaves both raised for the next call.
 * Values overwritten between two calls are not delivered.
 */
#include "vst3/process/output_values.h"

#include <algorithm>

using namespace Steinberg;
using namespace Steinberg::Vst;

namespace pendrel {

void OutputValues::build(const std::vector<ParamID>& ids) {
    std::vector<ParamID> sorted = ids;
    std::sort(sorted.begin(), sorted.end());
    // Repeated ids share one slot: {7, 3, 7} becomes {3, 7}, the order that find's binary search
    // relies on.
    sorted.erase(std::unique(sorted.begin(), sorted.end()), sorted.end());
    slots.reset(new Slot[sorted.size()]);
    count = sorted.size();
    for (size_t i = 0; i < count; ++i) {
        slots[i].id = sorted[i];
    }
    anyWritten.store(false, std::memory_order_relaxed);
}

OutputValues::Slot* OutputValues::find(ParamID id) {
    size_t low = 0;
    size_t high = count;
    while (low < high) {
        const size_t mid = low + (high - low) / 2;
        if (slots[mid].id < id) {
            low = mid + 1;
        } else {
            high = mid;
        }
    }
    // low is now the first slot whose id is not below the wanted one: in {3, 7}, a search for 5
    // stops at 7 and yields null.
    return (low < count && slots[low].id == id) ? &slots[low] : nullptr;
}

void OutputValues::take(IParameterChanges& changes) {
    const int32 queues = changes.getParameterCount();
    bool wrote = false;
    for (int32 q = 0; q < queues; ++q) {
        IParamValueQueue* queue = changes.getParameterData(q);
        if (queue == nullptr) {
            continue;
        }
        const int32 points = queue->getPointCount();
        int32 offset = 0;
        ParamValue value = 0.0;
        if (points <= 0 || queue->getPoint(points - 1, offset, value) != kResultOk) {
            continue;
        }
        if (Slot* slot = find(queue->getParameterId())) {
            slot->value.store(value, std::memory_order_relaxed);
            // Pairs with the acquire exchange in publish: a reader that sees the flag sees this
            // value or a later one.
            slot->written.store(true, std::memory_order_release);
            wrote = true;
        }
    }
    if (wrote) {
        anyWritten.store(true, std::memory_order_release);
    }
}

void OutputValues::publish(IEditController& controller) {
    publish(
        [&controller](ParamID id, ParamValue value) { controller.setParamNormalized(id, value); });
}

void OutputValues::publish(const std::function<void(ParamID, ParamValue)>& deliver) {
    if (!anyWritten.exchange(false, std::memory_order_acq_rel)) {
        return;
    }
    for (size_t i = 0; i < count; ++i) {
        Slot& slot = slots[i];
        if (!slot.written.exchange(false, std::memory_order_acquire)) {
            continue;
        }
        // A value stored after the flag was taken raises it again: it goes
        // with the next call.
        const double value = slot.value.load(std::memory_order_relaxed);
        // Without everPublished a first value of 0.0 would be skipped, as published starts at 0.0
        // too.
        if (slot.everPublished && value == slot.published) {
            continue;
        }
        slot.published = value;
        slot.everPublished = true;
        deliver(slot.id, value);
    }
}

} // namespace pendrel
