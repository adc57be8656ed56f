// The table of output-parameter values at its edges: ids below, between and
// above those it holds, an empty table, repeated ids, queues without points,
// and a table made again. Its slots are a heap array of exactly the ids, so a
// search that looks one slot too far is reported by AddressSanitizer.
#include "vst3/process/output_values.h"
#include "vst3/process/parameter_changes.h"

#include "recording_controller.h"

#include <gtest/gtest.h>

#include <utility>
#include <vector>

namespace {

using namespace Steinberg;
using namespace Steinberg::Vst;
using pendrel::native::RecordingController;

// What a processor wrote into its output changes in one block: the points of
// each queue, in the order added.
using Block = std::vector<std::pair<ParamID, std::vector<std::pair<int32, ParamValue>>>>;
using Sent = RecordingController::Sent;

struct Step {
    std::vector<Block> blocks;  // these run,
    std::vector<ParamID> build; // then, when not empty, the table is made again with these,
    Sent sent;                  // and the timer's publish sends this
};

struct TableCase {
    const char* what;
    std::vector<ParamID> ids;
    std::vector<Step> steps;
};

const ParamID kNone = kNoParamId;

TEST(OutputValues, OnlyIdsOfTheTableAreSentAndOnlyWhenTheyChange) {
    const TableCase rows[] = {
        {"an empty table", {}, {{{{{5, {{0, 0.5}}}, {kNone, {{0, 0.5}}}}}, {}, {}}}},
        {"ids below, between and above the table",
         {10, 20, 30},
         {{{{{0, {{0, 0.1}}},
             {9, {{0, 0.1}}},
             {15, {{0, 0.2}}},
             {31, {{0, 0.3}}},
             {kNone, {{0, 0.4}}}}},
           {},
           {}}}},
        {"the first and the last slot, in id order",
         {30, 10, 20},
         {{{{{30, {{0, 0.75}}}, {10, {{0, 0.25}}}}}, {}, {{10, 0.25}, {30, 0.75}}}}},
        {"the no-id value as an id of the table",
         {kNone, 0},
         {{{{{kNone, {{0, 0.5}}}, {0, {{0, 0.125}}}}}, {}, {{0, 0.125}, {kNone, 0.5}}}}},
        {"an id given more than once is one slot",
         {7, 3, 7, 7},
         {{{{{7, {{0, 0.5}}}}}, {}, {{7, 0.5}}}, {{{{3, {{0, 0.5}}}}}, {}, {{3, 0.5}}}}},
        {"the last point by offset, not the last added",
         {1},
         {{{{{1, {{16, 0.9}, {0, 0.1}, {8, 0.2}}}}}, {}, {{1, 0.9}}}}},
        {"a queue without points", {1}, {{{{{1, {}}}}, {}, {}}}},
        {"the last block wins; the same value again is not sent",
         {1, 2},
         {{{{{1, {{0, 0.3}}}}, {{1, {{0, 0.6}}}, {2, {{0, 0.2}}}}}, {}, {{1, 0.6}, {2, 0.2}}},
          {{{{1, {{0, 0.6}}}}}, {}, {}},
          {{}, {}, {}},
          {{{{2, {{0, 0.6}}}}}, {}, {{2, 0.6}}}}},
        {"a first value equal to the one a slot starts with is sent",
         {4},
         {{{{{4, {{0, 0.0}}}}}, {}, {{4, 0.0}}}}},
        {"a table made again forgets what was written and what was sent",
         {1},
         {{{{{1, {{0, 0.5}}}}}, {}, {{1, 0.5}}},
          {{{{1, {{0, 0.7}}}}}, {1, 2}, {}},
          {{{{1, {{0, 0.5}}}}}, {}, {{1, 0.5}}}}},
    };
    for (const TableCase& row : rows) {
        SCOPED_TRACE(row.what);
        pendrel::OutputValues table;
        table.build(row.ids);
        RecordingController controller;
        pendrel::ParameterChanges changes;
        for (size_t s = 0; s < row.steps.size(); ++s) {
            SCOPED_TRACE(testing::Message() << "step " << s);
            const Step& step = row.steps[s];
            for (const Block& block : step.blocks) {
                changes.clearQueue();
                for (const auto& [id, points] : block) {
                    int32 index = -1;
                    IParamValueQueue* queue = changes.addParameterData(id, index);
                    ASSERT_NE(queue, nullptr);
                    for (const auto& [offset, value] : points) {
                        ASSERT_EQ(queue->addPoint(offset, value, index), kResultTrue);
                    }
                }
                table.take(changes);
            }
            if (!step.build.empty()) {
                table.build(step.build);
            }
            controller.sent.clear();
            table.publish(controller);
            EXPECT_EQ(controller.sent, step.sent);
        }
    }
}

} // namespace
