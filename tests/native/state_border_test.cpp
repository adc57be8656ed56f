// Where the controller state begins in a chunk of the old layout, given where
// the component's setState and the controller's setComponentState stopped.
// What either reader read is component state, so the border is the further of
// the two, unless that one swallowed the rest of the stream; then the other
// marks it. The Wine tests reach this through fixture plug-ins that read in
// each of these ways; here every arrangement is taken directly, both ways round.
#include "vst3/state/state_border.h"

#include <gtest/gtest.h>

#include <limits>

namespace {

using Steinberg::int64;

struct BorderCase {
    const char* what;
    int64 one;   // where one reader stopped
    int64 other; // where the other stopped
    int64 end;   // of the stream
    int64 start; // of the controller state
};

TEST(StateBorder, TheFurtherReaderInsideTheStreamMarksTheBorder) {
    constexpr int64 kFar = std::numeric_limits<int64>::max();
    const BorderCase rows[] = {
        {"both stopped at the same place", 40, 40, 100, 40},
        {"one read further", 60, 40, 100, 60},
        {"one read nothing", 40, 0, 100, 40},
        {"one swallowed the rest", 100, 40, 100, 40},
        {"one seeked past the end", 150, 40, 100, 40},
        {"one swallowed the rest, the other read nothing", 100, 0, 100, 0},
        {"both at the end: no controller state", 100, 100, 100, 100},
        {"both past the end", 120, 110, 100, 120},
        {"an empty stream", 0, 0, 0, 0},
        {"a stream as long as it gets", kFar, 5, kFar, 5},
        {"one byte of each", 1, 2, 2, 1},
    };
    for (const BorderCase& row : rows) {
        SCOPED_TRACE(row.what);
        // Which reader is the component's says nothing about the border.
        EXPECT_EQ(pendrel::controllerStateStart(row.one, row.other, row.end), row.start);
        EXPECT_EQ(pendrel::controllerStateStart(row.other, row.one, row.end), row.start);
    }
}

} // namespace
