/*
 * Bounds-checked reads and capacity-bound writes over a single vector whose room is set aside at
 * construction, so storing an event is a plain copy into memory already held.
 */
#include "vst3/process/event_list.h"

#include <cstring>

using namespace Steinberg;
using namespace Steinberg::Vst;

namespace pendrel {

tresult PLUGIN_API EventList::getEvent(int32 index, Event& e) {
    if (index < 0 || index >= getEventCount()) {
        return kInvalidArgument;
    }
    e = events[static_cast<size_t>(index)];
    return kResultOk;
}

tresult PLUGIN_API EventList::addEvent(Event& e) {
    // Measured against the vector's real capacity, which may exceed the number asked for; below it
    // push_back cannot reallocate.
    if (events.size() >= events.capacity()) {
        return kResultFalse;
    }
    events.push_back(e);
    return kResultOk;
}

tresult PLUGIN_API EventList::queryInterface(const TUID requested, void** obj) {
    if (std::memcmp(requested, IEventList::iid, sizeof(TUID)) == 0 ||
        std::memcmp(requested, FUnknown::iid, sizeof(TUID)) == 0) {
        *obj = static_cast<IEventList*>(this);
        return kResultOk;
    }
    *obj = nullptr;
    return kNoInterface;
}

} // namespace pendrel
