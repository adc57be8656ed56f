// The effect's window-thread timer: what the plug-in asked for or wrote while
// blocks ran reaches it without any further call from the host, as long as the
// host's window thread dispatches messages.
#include "loading_effect.h"

#include <string>
#include <vector>

namespace {

using namespace pendrel;
using namespace pendrel::test;

bool journalHas(const std::string& prefix, int from = 0) {
    return journal::indexOf(prefix, from) >= 0;
}

void runBlock(RAudioEffect& effect, float level) {
    std::vector<float> left(64, level), right(64, level / 2);
    float* channels[2] = {left.data(), right.data()};
    effect.processAudio(channels, channels, 64);
}

class Timer : public LoadingEffect {};

TEST_F(Timer, MeterValuesWrittenByTheProcessorReachTheController) {
    ASSERT_TRUE(load("output_changes"));
    journal::clear();
    runBlock(*face(), 0.5f);
    EXPECT_TRUE(pumpUntil([] {
        return journalHas("controller.setParamNormalized id=102 value=0.5 result=ok");
    })) << journal::dump();
}

// setState asks for a restart from inside the call; the timer then switches the
// plug-in off, takes its new latency and switches it on again.
TEST_F(Timer, ARestartAskedForFromSetStateIsApplied) {
    ASSERT_TRUE(load("latency_from_setstate"));
    void* data = nullptr;
    const int size = face()->getStateChunk(&data);
    ASSERT_GT(size, 0);
    const std::vector<char> chunk(static_cast<char*>(data), static_cast<char*>(data) + size);
    journal::clear();
    face()->setStateChunk(chunk.data(), static_cast<int>(chunk.size()));
    const int asked = journal::indexOf("component.restartComponent");
    ASSERT_GE(asked, 0) << journal::dump();
    EXPECT_FALSE(journalHas(kDeactivate, asked)) << "restarted inside setState";

    ASSERT_TRUE(pumpUntil([&] { return journalHas(kActivate, asked); })) << journal::dump();
    const int off = journal::indexOf(kDeactivate, asked);
    EXPECT_GE(off, 0);
    EXPECT_LT(off, journal::indexOf(kActivate, asked));
    EXPECT_EQ(loaded()->latency(), 512u);
    EXPECT_TRUE(loaded()->isActive());
}

// The host has stopped: no block comes, yet an edit made in the editor reaches
// the processor (a process call of no samples).
TEST_F(Timer, EditsReachTheProcessorWhileNoBlockRuns) {
    ASSERT_TRUE(load("normal"));
    journal::clear();
    inside(*loaded()).hostContext().performEdit(100, 1.0);
    EXPECT_TRUE(pumpUntil([] { return journalHas("processor.process samples=0 "); }))
        << journal::dump();
    EXPECT_FALSE(loaded()->hasPendingEdits());
}

// A plug-in whose process fails passes the audio through; the timer tells the
// user why it "does nothing", and the next load brings its own message.
TEST_F(Timer, AFailingProcessIsToldAndTheNextLoadTellsItsOwn) {
    ASSERT_TRUE(load("process_fails"));
    EXPECT_EQ(inside(effect()).statusText(), "Fixture process_fails plugin loaded!");
    runBlock(*face(), 0.5f);
    ASSERT_TRUE(pumpUntil([&] {
        return inside(effect()).statusText() == "The plugin failed to process audio!";
    })) << inside(effect()).statusText();
    EXPECT_NE(inside(effect()).statusIsError(), 0);

    // Its meter reaches the controller through the timer: ticks have run.
    ASSERT_TRUE(load("output_changes"));
    journal::clear();
    runBlock(*face(), 0.5f);
    ASSERT_TRUE(pumpUntil([] { return journalHas("controller.setParamNormalized id=102 "); }))
        << journal::dump();
    EXPECT_EQ(inside(effect()).statusText(), "Fixture output_changes plugin loaded!");
    EXPECT_EQ(inside(effect()).statusIsError(), 0);
}

} // namespace
