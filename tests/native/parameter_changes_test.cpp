// ParameterChanges / ParameterValueQueue where their storage is reallocated or
// reused: points added past the room a queue had, queue objects and the id
// index grown while a processor still holds queues it was handed, rounds of
// ids after a clear, and indexes one past what is in use. With libstdc++'s
// vector annotations AddressSanitizer reports a read past a vector's size even
// inside its capacity, which the Wine tests of the same lists cannot see.
#include "vst3/process/parameter_changes.h"

#include <gtest/gtest.h>

#include <map>
#include <utility>
#include <vector>

namespace {

using namespace Steinberg;
using namespace Steinberg::Vst;
using pendrel::ParameterChanges;
using pendrel::ParameterValueQueue;

using Points = std::vector<std::pair<int32, ParamValue>>;

Points pointsOf(IParamValueQueue& queue) {
    Points points;
    for (int32 i = 0; i < queue.getPointCount(); ++i) {
        int32 offset = -1;
        ParamValue value = -1;
        EXPECT_EQ(queue.getPoint(i, offset, value), kResultTrue) << "point " << i;
        points.emplace_back(offset, value);
    }
    return points;
}

struct Order {
    const char* what;
    int32 (*offset)(int32 i, int32 count); // of the i-th point added
};

TEST(ParameterValueQueue, PointsAddedPastTheirRoomStayOrderedAndWithinTheQueue) {
    const Order orders[] = {
        {"ascending", [](int32 i, int32) { return 4 * i; }},
        {"descending", [](int32 i, int32 n) { return 4 * (n - 1 - i); }},
        {"outside in", [](int32 i, int32 n) { return 4 * (i % 2 == 0 ? i / 2 : n - 1 - i / 2); }},
        {"every offset twice", [](int32 i, int32) { return 4 * (i / 2); }},
    };
    constexpr int32 kAdded = 64;
    for (const Order& order : orders) {
        for (size_t room : {size_t{0}, size_t{3}}) {
            SCOPED_TRACE(testing::Message() << order.what << ", room for " << room);
            ParameterValueQueue queue(9);
            queue.reservePoints(room);
            std::map<int32, ParamValue> model;
            for (int32 i = 0; i < kAdded; ++i) {
                const int32 offset = order.offset(i, kAdded);
                const ParamValue value = (i + 1) / 128.0;
                int32 index = -1;
                ASSERT_EQ(queue.addPoint(offset, value, index), kResultTrue);
                model[offset] = value;
                const int32 count = queue.getPointCount();
                ASSERT_EQ(count, static_cast<int32>(model.size()));

                int32 at = -1;
                ParamValue got = -1;
                ASSERT_EQ(queue.getPoint(index, at, got), kResultTrue) << "point " << i;
                ASSERT_EQ(at, offset);
                ASSERT_EQ(got, value);
                // One past the last point, read there, is reported.
                at = -5;
                got = -5;
                ASSERT_EQ(queue.getPoint(count, at, got), kResultFalse);
                ASSERT_EQ(at, -5);
                ASSERT_EQ(got, -5);
            }
            EXPECT_EQ(pointsOf(queue), Points(model.begin(), model.end()));
        }
    }
}

struct Round {
    const char* what;
    uint32 count;
    ParamID (*id)(uint32 i);
};

// A processor holds the queues it was handed while it asks for more, so a
// queue must not move when the list grows; the index grows underneath them,
// and after a clear the ids of the round before mean nothing.
TEST(ParameterChanges, QueuesHandedOutStayUsableWhileTheListGrows) {
    const Round rounds[] = {
        {"five consecutive ids", 5, [](uint32 i) { return ParamID{i}; }},
        {"past the queues set aside, high bits only", 40,
         [](uint32 i) { return ParamID{i << 24}; }},
        {"ids of the round before, backwards", 3, [](uint32 i) { return ParamID{(39 - i) << 24}; }},
        {"many scattered, with the no-id value", 1500,
         [](uint32 i) { return i == 0 ? kNoParamId : ParamID{i * 0x9e3779b1u}; }},
        {"one", 1, [](uint32) { return ParamID{7}; }},
    };
    ParameterChanges list;
    list.reserve(8, 2);
    for (const Round& round : rounds) {
        SCOPED_TRACE(round.what);
        list.clearQueue();
        std::vector<IParamValueQueue*> held;
        for (uint32 i = 0; i < round.count; ++i) {
            int32 index = -1;
            IParamValueQueue* queue = list.addParameterData(round.id(i), index);
            ASSERT_NE(queue, nullptr) << "id #" << i;
            ASSERT_EQ(index, static_cast<int32>(i));
            ASSERT_EQ(queue->getParameterId(), round.id(i));
            ASSERT_EQ(queue->getPointCount(), 0) << "a queue of the round before, not emptied";
            int32 point = -1;
            // Past the two points set aside for each queue.
            for (int32 offset : {16, 0, 8}) {
                ASSERT_EQ(queue->addPoint(offset, i / 2048.0, point), kResultTrue);
            }
            held.push_back(queue);
            // The first queue, held all along, written after every growth.
            ASSERT_EQ(held.front()->addPoint(100 + static_cast<int32>(i), 0.5, point), kResultTrue);
        }
        const int32 count = static_cast<int32>(round.count);
        ASSERT_EQ(list.getParameterCount(), count);
        for (uint32 i = 0; i < round.count; ++i) {
            SCOPED_TRACE(testing::Message() << "id #" << i);
            ASSERT_EQ(list.getParameterData(static_cast<int32>(i)), held[i]);
            int32 index = -1;
            ASSERT_EQ(list.addParameterData(round.id(i), index), held[i]);
            ASSERT_EQ(index, static_cast<int32>(i));
            const int32 points = held[i]->getPointCount();
            ASSERT_EQ(points, i == 0 ? 3 + count : 3);
            int32 offset = -1;
            ParamValue value = -1;
            ASSERT_EQ(held[i]->getPoint(points - 1, offset, value), kResultTrue);
            ASSERT_EQ(offset, i == 0 ? 99 + count : 16);
        }
        // Queue objects beyond those in use exist but are not handed out.
        EXPECT_EQ(list.getParameterData(count), nullptr);
        EXPECT_EQ(list.getParameterData(static_cast<int32>(list.queueCapacity())), nullptr);
    }
}

} // namespace
