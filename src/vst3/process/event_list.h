// An event list handed to a processor: room for a fixed number of events set
// aside when it is made, cleared (never freed) between blocks. The host feeds
// no events; the output list takes what a plug-in sends and drops it.
#pragma once

#include <pluginterfaces/vst/ivstevents.h>

#include <vector>

namespace pendrel {

class EventList final : public Steinberg::Vst::IEventList {
public:
    explicit EventList(size_t capacity) { events.reserve(capacity); }
    EventList(const EventList&) = delete;
    EventList& operator=(const EventList&) = delete;

    Steinberg::int32 PLUGIN_API getEventCount() override {
        return static_cast<Steinberg::int32>(events.size());
    }
    Steinberg::tresult PLUGIN_API getEvent(Steinberg::int32 index,
                                           Steinberg::Vst::Event& e) override;
    // Refused once the room set aside is full: a block never allocates.
    Steinberg::tresult PLUGIN_API addEvent(Steinberg::Vst::Event& e) override;

    // Held by value by its owner: no count of its own.
    Steinberg::tresult PLUGIN_API queryInterface(const Steinberg::TUID iid, void** obj) override;
    Steinberg::uint32 PLUGIN_API addRef() override { return 1; }
    Steinberg::uint32 PLUGIN_API release() override { return 1; }

    void clear() { events.clear(); }
    bool empty() const { return events.empty(); }

private:
    std::vector<Steinberg::Vst::Event> events;
};

} // namespace pendrel
