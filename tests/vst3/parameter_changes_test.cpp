// ParameterChanges / ParameterValueQueue: what a processor may rely on when it
// reads or writes a list, and the storage reuse the audio path depends on.
#include "vst3/process/parameter_changes.h"

#include <pluginterfaces/vst/ivstaudioprocessor.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <utility>
#include <vector>

using namespace Steinberg;
using namespace Steinberg::Vst;
using pendrel::ParameterChanges;
using pendrel::ParameterValueQueue;

namespace {

using Points = std::vector<std::pair<int32, ParamValue>>;

// Reads the queue only through the interface. A refused getPoint is reported but still appended,
// with offset and value at -1 unless the queue wrote to them, so the comparison with the expected
// points will normally fail as well.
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

// Gives access to pointCapacity, which is called here on the concrete class. The cast is
// unchecked, so pass only queues that a ParameterChanges handed out.
ParameterValueQueue* concrete(IParamValueQueue* queue) {
    return static_cast<ParameterValueQueue*>(queue);
}

// --- ParameterValueQueue ---------------------------------------------------

struct AddPointCase {
    const char* name;
    Points added;               // (offset, value) in the order added
    std::vector<int32> indices; // index reported by each addPoint
    Points expected;            // what the queue then holds
};

// Each case adds its points to a fresh queue and checks the index every addPoint reports at that
// moment, not the final one. In "descending" each new offset goes in front, so all three report 0
// although the first point ends up at index 2.
TEST(ParameterValueQueue, AddPointKeepsOffsetOrderAndReplacesSameOffset) {
    const AddPointCase cases[] = {
        {"ascending",
         {{0, 0.1}, {10, 0.2}, {20, 0.3}},
         {0, 1, 2},
         {{0, 0.1}, {10, 0.2}, {20, 0.3}}},
        {"descending",
         {{20, 0.3}, {10, 0.2}, {0, 0.1}},
         {0, 0, 0},
         {{0, 0.1}, {10, 0.2}, {20, 0.3}}},
        {"into the middle",
         {{0, 0.1}, {30, 0.4}, {15, 0.25}},
         {0, 1, 1},
         {{0, 0.1}, {15, 0.25}, {30, 0.4}}},
        {"same offset replaces", {{0, 0.2}, {0, 0.7}, {0, 0.5}}, {0, 0, 0}, {{0, 0.5}}},
        {"replace in the middle",
         {{0, 0.1}, {8, 0.2}, {16, 0.3}, {8, 0.9}},
         {0, 1, 2, 1},
         {{0, 0.1}, {8, 0.9}, {16, 0.3}}},
        {"replace the last", {{0, 0.1}, {8, 0.2}, {8, 0.6}}, {0, 1, 1}, {{0, 0.1}, {8, 0.6}}},
    };
    for (const AddPointCase& c : cases) {
        SCOPED_TRACE(c.name);
        ParameterValueQueue queue(3);
        for (size_t i = 0; i < c.added.size(); ++i) {
            // No case expects -7, so an addPoint that leaves the index unwritten is noticed.
            int32 index = -7;
            EXPECT_EQ(queue.addPoint(c.added[i].first, c.added[i].second, index), kResultTrue);
            EXPECT_EQ(index, c.indices[i]) << "addPoint #" << i;
        }
        // Exact comparison of doubles is intended: values are stored and given back, not computed
        // with. It also catches a same-offset add that leaves an extra point behind.
        EXPECT_EQ(pointsOf(queue), c.expected);
        EXPECT_EQ(queue.getParameterId(), 3u);
    }
}

TEST(ParameterValueQueue, GetPointOutOfRangeIsFalseAndWritesNothing) {
    ParameterValueQueue queue(1);
    int32 index = 0;
    queue.addPoint(4, 0.25, index);
    // The queue holds one point, so 0 is the only valid index. 1 is the first past the end, and -1
    // would slip by a check that tests only the upper bound on a signed index.
    for (int32 bad : {-1, 1, 2, 1000}) {
        SCOPED_TRACE(bad);
        // These starting values differ from the stored 4 and 0.25, so a write made despite
        // kResultFalse would show.
        int32 offset = 77;
        ParamValue value = 0.77;
        EXPECT_EQ(queue.getPoint(bad, offset, value), kResultFalse);
        EXPECT_EQ(offset, 77);
        EXPECT_EQ(value, 0.77);
    }
    ParameterValueQueue empty(2);
    int32 offset = 0;
    ParamValue value = 0;
    EXPECT_EQ(empty.getPointCount(), 0);
    EXPECT_EQ(empty.getPoint(0, offset, value), kResultFalse);
}

TEST(ParameterValueQueue, ResetEmptiesKeepsStorageAndTakesTheNewId) {
    ParameterValueQueue queue(1);
    int32 index = 0;
    // Distinct offsets are needed to make the storage grow: repeating one offset would replace the
    // same point sixteen times.
    for (int32 offset = 0; offset < 16; ++offset) {
        queue.addPoint(offset, 0.5, index);
    }
    // Taken before reset, so the equality below fails if reset frees the storage or swaps it for
    // one of another size.
    const size_t capacity = queue.pointCapacity();
    queue.reset(9);
    EXPECT_EQ(queue.getParameterId(), 9u);
    EXPECT_EQ(queue.getPointCount(), 0);
    EXPECT_EQ(queue.pointCapacity(), capacity);
}

// --- ParameterChanges ------------------------------------------------------

TEST(ParameterChanges, AddParameterDataGivesBackTheQueueHoldingTheId) {
    ParameterChanges list;
    EXPECT_EQ(list.getParameterCount(), 0);
    int32 indexB = -1;
    int32 indexA = -1;
    // The larger id goes in first, so a list sorted by id would report the two indices the other
    // way round.
    IParamValueQueue* b = list.addParameterData(20, indexB);
    IParamValueQueue* a = list.addParameterData(10, indexA);
    ASSERT_NE(b, nullptr);
    ASSERT_NE(a, nullptr);
    EXPECT_NE(a, b);
    EXPECT_EQ(indexB, 0); // order of first addition, not of id
    EXPECT_EQ(indexA, 1);
    EXPECT_EQ(b->getParameterId(), 20u);
    EXPECT_EQ(a->getParameterId(), 10u);

    int32 again = -1;
    // Adding a known id must change nothing: same object, same index, and a count that stays at 2
    // below.
    EXPECT_EQ(list.addParameterData(20, again), b);
    EXPECT_EQ(again, 0);
    EXPECT_EQ(list.addParameterData(10, again), a);
    EXPECT_EQ(again, 1);
    EXPECT_EQ(list.getParameterCount(), 2);
    EXPECT_EQ(list.getParameterData(0), b);
    EXPECT_EQ(list.getParameterData(1), a);
}

TEST(ParameterChanges, GetParameterDataOutOfRangeIsNull) {
    ParameterChanges list;
    EXPECT_EQ(list.getParameterData(0), nullptr);
    int32 index = 0;
    list.addParameterData(1, index);
    list.addParameterData(2, index);
    // With two queues in use, 2 is the first index past the end, and -1 tests the lower bound.
    for (int32 bad : {-1, 2, 3, 1 << 30}) {
        SCOPED_TRACE(bad);
        EXPECT_EQ(list.getParameterData(bad), nullptr);
    }
    // A cleared list has queue objects but none in use.
    list.clearQueue();
    EXPECT_EQ(list.getParameterData(0), nullptr);
    EXPECT_EQ(list.getParameterData(1), nullptr);
}

TEST(ParameterChanges, ClearQueueReusesQueueObjectsAndTheirPointStorage) {
    ParameterChanges list;
    int32 index = 0;
    IParamValueQueue* first = list.addParameterData(1, index);
    IParamValueQueue* second = list.addParameterData(2, index);
    int32 point = 0;
    // The first queue gets 32 points and the second only one, so the capacity check further down
    // is made on storage that has really grown.
    for (int32 offset = 0; offset < 32; ++offset) {
        first->addPoint(offset, 0.1, point);
    }
    second->addPoint(0, 0.9, point);
    const size_t firstCapacity = concrete(first)->pointCapacity();

    list.clearQueue();
    // The count covers queues in use, while queueCapacity covers the objects kept. Clearing resets
    // the first and leaves the second.
    EXPECT_EQ(list.getParameterCount(), 0);
    EXPECT_EQ(list.queueCapacity(), 2u);

    // Ids of the previous round mean nothing now: queues are handed out in
    // order, emptied, for whatever id comes.
    IParamValueQueue* reused = list.addParameterData(2, index);
    // Id 2 belonged to the second queue before the clear. Getting the first one back shows that no
    // stale id lookup survived.
    EXPECT_EQ(reused, first);
    EXPECT_EQ(index, 0);
    EXPECT_EQ(reused->getParameterId(), 2u);
    EXPECT_EQ(reused->getPointCount(), 0);
    EXPECT_EQ(concrete(reused)->pointCapacity(), firstCapacity);

    IParamValueQueue* reusedToo = list.addParameterData(7, index);
    EXPECT_EQ(reusedToo, second);
    EXPECT_EQ(reusedToo->getPointCount(), 0);
    EXPECT_EQ(list.queueCapacity(), 2u);

    // Only past the objects kept is a new one made.
    IParamValueQueue* fresh = list.addParameterData(8, index);
    ASSERT_NE(fresh, nullptr);
    EXPECT_NE(fresh, first);
    EXPECT_NE(fresh, second);
    EXPECT_EQ(index, 2);
    EXPECT_EQ(list.queueCapacity(), 3u);
    EXPECT_EQ(list.getParameterCount(), 3);
}

TEST(ParameterChanges, ReserveSetsAsideQueuesWithPointRoomAndNeverShrinks) {
    ParameterChanges list;
    list.reserve(5, 4);
    EXPECT_EQ(list.queueCapacity(), 5u);
    EXPECT_EQ(list.getParameterCount(), 0); // set aside, not in use
    int32 index = 0;
    std::vector<IParamValueQueue*> handed;
    for (ParamID id = 100; id < 105; ++id) {
        handed.push_back(list.addParameterData(id, index));
        // At least 4, not exactly 4: the storage may round up. Every queue set aside must have the
        // room, not just the first.
        EXPECT_GE(concrete(handed.back())->pointCapacity(), 4u);
    }
    EXPECT_EQ(list.queueCapacity(), 5u);
    // Asking for less than is there leaves both the queue count and the point room alone, and the
    // queues handed out earlier are still used afterwards.
    list.reserve(2, 1);
    EXPECT_EQ(list.queueCapacity(), 5u);
    EXPECT_GE(concrete(handed[0])->pointCapacity(), 4u);
}

// Against a plain model (ids in order of first addition) over long random runs
// of additions and clears: rounds of every size, growth in the middle of a
// round, and id sets whose low or high bits all agree.
TEST(ParameterChanges, IndexAgreesWithTheListOverRandomRounds) {
    // Maps a number below 4096 to an id. The bounds matter for the shifted pool: 4095 << 20 is
    // 0xfff00000, which still fits 32 bits, so the ids stay distinct. In the last pool, 0 gives
    // kNoParamId itself, which the list must treat like any other id.
    struct Pool {
        const char* name;
        ParamID (*id)(uint32 i);
    };
    const Pool pools[] = {
        {"consecutive", [](uint32 i) { return static_cast<ParamID>(i); }},
        {"high bits only", [](uint32 i) { return static_cast<ParamID>(i << 20); }},
        {"low bits only", [](uint32 i) { return static_cast<ParamID>(i | 0xfff00000u); }},
        {"scattered", [](uint32 i) { return static_cast<ParamID>(i * 0x9e3779b1u ^ 0x5bd1e995u); }},
        {"with the no-id value", [](uint32 i) { return static_cast<ParamID>(kNoParamId - i); }},
    };
    for (const Pool& pool : pools) {
        SCOPED_TRACE(pool.name);
        ParameterChanges list;
        std::vector<ParamID> model;
        // A fixed seed, started anew for each pool, makes failures repeatable and gives every pool
        // the same sequence of operations on different ids.
        std::mt19937 random(17);
        for (int op = 0; op < 40000; ++op) {
            // Clears come about once in 600 operations, roughly 67 times per pool, so round
            // lengths vary widely.
            if (random() % 600 == 0) {
                list.clearQueue();
                model.clear();
                ASSERT_EQ(list.getParameterCount(), 0);
                continue;
            }
            // Mostly a small working set, now and then one of many ids.
            const uint32 range = random() % 4 == 0 ? 4096 : 48;
            const ParamID id = pool.id(random() % range);
            const auto known = std::find(model.begin(), model.end(), id);
            // Computed before the push_back below, which may invalidate the iterator. For an
            // unknown id, known is end(), so this is the old size, which is the index the new
            // queue must get.
            const int32 expected = static_cast<int32>(known - model.begin());
            if (known == model.end()) {
                model.push_back(id);
            }
            int32 index = -1;
            IParamValueQueue* queue = list.addParameterData(id, index);
            ASSERT_NE(queue, nullptr);
            // Asserts rather than expects: once list and model disagree, the remaining operations
            // would only repeat the failure.
            ASSERT_EQ(index, expected) << "op " << op << " id " << id;
            ASSERT_EQ(queue->getParameterId(), id);
            ASSERT_EQ(list.getParameterData(index), queue);
            ASSERT_EQ(list.getParameterCount(), static_cast<int32>(model.size()));
        }
    }
}

TEST(ParameterChanges, AppendedIdsAreFoundAndIndexRoomIsKeptAcrossClears) {
    ParameterChanges list;
    list.reserve(1000, 1);
    const size_t room = list.indexCapacity();
    // The index must have room for at least twice the number of queues reserved.
    EXPECT_GE(room, 2000u);
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        int32 index = -1;
        // Appended (the pending list's drain does this) or added: found again.
        for (ParamID id = 0; id < 1000; ++id) {
            // The round shifts every id by one, so no id of an earlier round returns: id 1 becomes
            // 7919, 7920, then 7921. An entry left over from before a clear would not match.
            const ParamID shifted = id * 7919u + static_cast<ParamID>(round);
            if (id % 2 == 0) {
                // Every id is new to the round at this point, so appending and adding must both
                // report the next free index.
                list.appendParameterData(shifted, index);
            } else {
                list.addParameterData(shifted, index);
            }
            ASSERT_EQ(index, static_cast<int32>(id));
        }
        for (ParamID id = 0; id < 1000; ++id) {
            // The second pass adds ids that are all present, so each must be found at its first
            // index, including those that were appended. The count staying at 1000 confirms that
            // none was duplicated.
            IParamValueQueue* queue = list.addParameterData(id * 7919u + round, index);
            ASSERT_EQ(index, static_cast<int32>(id));
            ASSERT_EQ(queue->getParameterId(), id * 7919u + round);
        }
        EXPECT_EQ(list.getParameterCount(), 1000);
        list.clearQueue();
        EXPECT_EQ(list.queueCapacity(), 1000u);
        // Equality over three rounds shows that neither filling the reserved list nor clearing it
        // resizes the index.
        EXPECT_EQ(list.indexCapacity(), room);
    }
}

TEST(ParameterChanges, QueryInterfaceAnswersOwnInterfaceAndFUnknownOnly) {
    ParameterChanges list;
    int32 index = 0;
    IParamValueQueue* queue = list.addParameterData(1, index);
    struct Case {
        FUnknown* object;
        // TUID is an array type, so the case holds a reference to the interface's id instead of a
        // copy.
        const TUID& own;
    };
    const Case cases[] = {{&list, IParameterChanges::iid}, {queue, IParamValueQueue::iid}};
    for (const Case& c : cases) {
        // Starts as a non-null address, so the final check proves that a refused query sets the
        // pointer to null and does not just leave it untouched.
        void* answer = &index;
        EXPECT_EQ(c.object->queryInterface(c.own, &answer), kResultOk);
        EXPECT_EQ(answer, static_cast<void*>(c.object));
        answer = &index;
        EXPECT_EQ(c.object->queryInterface(FUnknown::iid, &answer), kResultOk);
        EXPECT_EQ(answer, static_cast<void*>(c.object));
        answer = &index;
        // A real interface that neither object offers, so it must be refused.
        EXPECT_EQ(c.object->queryInterface(IAudioProcessor::iid, &answer), kNoInterface);
        EXPECT_EQ(answer, nullptr);
    }
}

} // namespace
