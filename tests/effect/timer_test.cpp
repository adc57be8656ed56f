// The effect's window-thread timer: what the plug-in asked for or wrote while
// blocks ran reaches it without any further call from the host, as long as the
// host's window thread dispatches messages.
#include "loading_effect.h"
#include "lock_waiter.h"
#include "watchdog.h"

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

// Each of `expected` (line prefixes) occurs in `lines`, in this order.
::testing::AssertionResult inOrder(const std::vector<std::string>& lines,
                                   const std::vector<std::string>& expected) {
    size_t at = 0;
    for (const std::string& want : expected) {
        while (at < lines.size() && lines[at].compare(0, want.size(), want) != 0) {
            ++at;
        }
        if (at == lines.size()) {
            std::string text = "missing or out of order: \"" + want + "\"\n";
            for (const std::string& line : lines) {
                text += "  " + line + "\n";
            }
            return ::testing::AssertionFailure() << text;
        }
        ++at;
    }
    return ::testing::AssertionSuccess();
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

// What each restart a plug-in asks for does, done by the timer on the window
// thread. The latency_on_activate fixture reports 128 samples more latency
// each time it is switched on, so every reading shows when it was taken: after
// each setActive(true), never before. A reload gives the component its own
// state back (and its controller), between switching off and on, and the
// gain set before it still shapes the audio afterwards.
TEST_F(Timer, EachRestartFlagDoesItsWorkWithTheProcessorOff) {
    using Steinberg::Vst::kLatencyChanged;
    using Steinberg::Vst::kReloadComponent;
    ASSERT_TRUE(load("latency_on_activate"));
    const int firstOn = journal::indexOf(kActivate);
    ASSERT_GE(firstOn, 0) << journal::dump();
    EXPECT_GT(journal::indexOf("processor.getLatencySamples"), firstOn)
        << "read before it was switched on\n"
        << journal::dump();
    loaded()->checkThread("the test");
    EXPECT_EQ(loaded()->latency(), 128u);

    // The processor takes a gain of 0.8 (x 1.6) from an edit and one block.
    inside(*loaded()).hostContext().performEdit(100, 0.8);
    runBlock(*face(), 0.5f);

    struct Case {
        const char* name;
        Steinberg::int32 flags;
        std::vector<std::string> calls; // the restart's lines, in order (prefixes)
        unsigned latency;
    };
    const Case cases[] = {
        {"latency changed",
         kLatencyChanged,
         {kStopProcessing, kDeactivate, "processor.setupProcessing", kActivate,
          "processor.getLatencySamples latency=256", kStartProcessing},
         256},
        {"reload",
         kReloadComponent,
         {kStopProcessing, kDeactivate, "component.getState bytes=16 result=ok",
          "component.setState bytes=16 gain=0.8 tone=0.25 filler=ok result=ok",
          "controller.setComponentState bytes=16 gain=0.8 tone=0.25 result=ok",
          "processor.setBusArrangements", "processor.setupProcessing", kActivate,
          "processor.getLatencySamples latency=384", kStartProcessing},
         384},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        journal::clear();
        EXPECT_EQ(inside(*loaded()).hostContext().restartComponent(c.flags), Steinberg::kResultOk);
        EXPECT_TRUE(journal::lines().empty()) << "acted inside the plug-in's call";
        ASSERT_TRUE(pumpUntil([] { return journalHas(kStartProcessing); })) << journal::dump();
        std::vector<std::string> calls;
        for (const std::string& line : journal::lines()) {
            if (line.find(".queryInterface ") == std::string::npos &&
                line.find(".getParamNormalized ") == std::string::npos &&
                line.find(".setParamNormalized ") == std::string::npos) {
                calls.push_back(line);
            }
        }
        EXPECT_TRUE(inOrder(calls, c.calls));
        EXPECT_EQ(journal::countOf("processor.getLatencySamples"), 1) << journal::dump();
        loaded()->checkThread("the test");
        EXPECT_EQ(loaded()->latency(), c.latency);
        EXPECT_TRUE(loaded()->isActive());
        // The gain survived: 0.5 in, 0.8 out.
        std::vector<float> left(64, 0.5f), right(64, 0.25f);
        float* channels[2] = {left.data(), right.data()};
        face()->processAudio(channels, channels, 64);
        EXPECT_FLOAT_EQ(left[10], 0.8f);
    }
}

// While a reload runs (here: held inside the component's setState), blocks
// pass the audio through untouched: none reaches a processor switched off and
// half given its state.
TEST_F(Timer, BlocksDuringAReloadPassThrough) {
    ASSERT_TRUE(load("latency_on_activate"));
    Watchdog watchdog(60000, "a block during a reload");
    NamedEvent entered("reload-setstate-entered");
    NamedEvent goOn("reload-setstate-go-on");
    journal::setSetting("component.setState.enteredEvent", entered.name());
    journal::setSetting("component.setState.waitEvent", goOn.name());
    std::vector<float> left(64), right(64);
    for (int i = 0; i < 64; ++i) {
        left[i] = 0.001f * static_cast<float>(i + 1);
        right[i] = -left[i];
    }
    const std::vector<float> leftIn = left, rightIn = right;
    int processedDuring = -1;
    Worker audio([&] {
        if (!entered.wait()) {
            return;
        }
        const int before = journal::countOf("processor.process samples=64 ");
        float* channels[2] = {left.data(), right.data()};
        face()->processAudio(channels, channels, 64);
        processedDuring = journal::countOf("processor.process samples=64 ") - before;
        goOn.set();
    });
    audio.onExit = [&] { goOn.set(); };
    journal::clear();
    inside(*loaded()).hostContext().restartComponent(Steinberg::Vst::kReloadComponent);
    ASSERT_TRUE(pumpUntil([] { return journalHas(kStartProcessing); })) << journal::dump();
    audio.join();
    EXPECT_EQ(processedDuring, 0) << journal::dump();
    EXPECT_EQ(left, leftIn);
    EXPECT_EQ(right, rightIn);
    journal::clearSettings();
    EXPECT_TRUE(loaded()->isActive());
}

// The host has stopped: no block comes, yet an edit made in the editor reaches
// the processor (a short block of silence), also one that reads nothing from a
// block without frames.
TEST_F(Timer, EditsReachTheProcessorWhileNoBlockRuns) {
    ASSERT_TRUE(load("edits_need_frames"));
    journal::clear();
    inside(*loaded()).hostContext().performEdit(100, 1.0);
    EXPECT_TRUE(pumpUntil([] { return journalHas("processor.process samples=32 "); }))
        << journal::dump();
    EXPECT_FALSE(loaded()->hasPendingEdits());
    EXPECT_EQ(journal::countOf("processor.assert"), 0) << journal::dump();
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
