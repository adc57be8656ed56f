// Parameter-change lists handed to a processor. Queue objects, their point
// storage and the index from id to queue are kept when a list is cleared, so a
// list that has grown to what a block carries never allocates again.
#pragma once

#include <pluginterfaces/vst/ivstparameterchanges.h>

#include <memory>
#include <vector>

namespace pendrel {

// One parameter's points, ordered by sample offset; a point added at an offset
// already present replaces that point's value.
class ParameterValueQueue final : public Steinberg::Vst::IParamValueQueue {
public:
    explicit ParameterValueQueue(Steinberg::Vst::ParamID id = Steinberg::Vst::kNoParamId);

    Steinberg::Vst::ParamID PLUGIN_API getParameterId() override { return parameterId; }
    Steinberg::int32 PLUGIN_API getPointCount() override;
    Steinberg::tresult PLUGIN_API getPoint(Steinberg::int32 index, Steinberg::int32& sampleOffset,
                                           Steinberg::Vst::ParamValue& value) override;
    Steinberg::tresult PLUGIN_API addPoint(Steinberg::int32 sampleOffset,
                                           Steinberg::Vst::ParamValue value,
                                           Steinberg::int32& index) override;

    // Owned by its list: no count of its own.
    Steinberg::tresult PLUGIN_API queryInterface(const Steinberg::TUID iid, void** obj) override;
    Steinberg::uint32 PLUGIN_API addRef() override { return 1; }
    Steinberg::uint32 PLUGIN_API release() override { return 1; }

    // Makes the queue empty for `id`, keeping its point storage.
    void reset(Steinberg::Vst::ParamID id);
    void reservePoints(size_t count) { points.reserve(count); }
    size_t pointCapacity() const { return points.capacity(); }

private:
    struct Point {
        Steinberg::int32 sampleOffset;
        Steinberg::Vst::ParamValue value;
    };
    Steinberg::Vst::ParamID parameterId;
    std::vector<Point> points;
};

class ParameterChanges final : public Steinberg::Vst::IParameterChanges {
public:
    ParameterChanges() = default;
    ParameterChanges(const ParameterChanges&) = delete;
    ParameterChanges& operator=(const ParameterChanges&) = delete;

    Steinberg::int32 PLUGIN_API getParameterCount() override;
    Steinberg::Vst::IParamValueQueue* PLUGIN_API getParameterData(Steinberg::int32 index) override;
    // The queue already holding `id` (found through the index, in constant
    // time however many ids the list holds), else the next cleared queue, else
    // a new one. Null (and index -1) only when memory ran out.
    Steinberg::Vst::IParamValueQueue* PLUGIN_API addParameterData(const Steinberg::Vst::ParamID& id,
                                                                  Steinberg::int32& index) override;

    // Held by value by its owner: no count of its own.
    Steinberg::tresult PLUGIN_API queryInterface(const Steinberg::TUID iid, void** obj) override;
    Steinberg::uint32 PLUGIN_API addRef() override { return 1; }
    Steinberg::uint32 PLUGIN_API release() override { return 1; }

    // A queue for an id the caller knows is not in the list yet: no search.
    Steinberg::Vst::IParamValueQueue* appendParameterData(Steinberg::Vst::ParamID id,
                                                          Steinberg::int32& index);
    // No queue in use any more; queue objects, their points and the index's room
    // stay for reuse. Constant time: the audio thread clears two lists a block.
    void clearQueue() {
        usedQueues = 0;
        ++round; // every slot is free now
    }
    // How many queues are in use: what getParameterCount answers, without the
    // virtual call.
    Steinberg::int32 used() const { return usedQueues; }
    // Exchanges everything with `other` (queues, points, index, rounds): edits
    // gathered in one list become the other's in constant time, whatever they
    // hold. Neither list's address changes.
    void swap(ParameterChanges& other) noexcept;
    // Sets aside `queues` queue objects with room for `pointsPerQueue` points
    // each, so the first blocks do not allocate either. Never shrinks.
    void reserve(size_t queues, size_t pointsPerQueue);
    size_t queueCapacity() const { return queues.size(); }
    size_t indexCapacity() const { return slots.size(); }

private:
    // The index: open addressing with linear probing, at least two slots per
    // queue object so that it stays at most half full and a probe ends soon. A
    // slot is in use only when it carries the current round, so a clear just
    // starts the next round; 64 bits never wrap.
    struct Slot {
        Steinberg::Vst::ParamID id;
        Steinberg::int32 queue;
        Steinberg::uint64 round;
    };
    size_t home(Steinberg::Vst::ParamID id) const;
    Steinberg::int32 find(Steinberg::Vst::ParamID id) const;
    void insert(Steinberg::Vst::ParamID id, Steinberg::int32 queue);
    // Room for `queueCount` queues; false when memory ran out (the index is
    // then unchanged).
    bool growIndex(size_t queueCount);

    std::vector<std::unique_ptr<ParameterValueQueue>> queues;
    Steinberg::int32 usedQueues = 0;
    std::vector<Slot> slots;
    Steinberg::uint64 round = 1; // slots start in round 0: free
    unsigned indexShift = 32;    // 32 - log2(slots.size())
};

} // namespace pendrel
