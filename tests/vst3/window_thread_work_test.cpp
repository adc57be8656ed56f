// The work the effect's window-thread timer does for a loaded plug-in: output
// parameter values (meters) handed to the controller, and restarts the
// plug-in asked for, carried out with the processor switched off.
#include "loaded_fixture.h"

#include <public.sdk/source/common/memorystream.h>

#include <string>
#include <vector>

namespace {

using namespace pendrel::test;
using namespace Steinberg;
using namespace Steinberg::Vst;

// The output_changes fixture reports its output peak as parameter 102.
TEST(Meters, OutputValuesReachTheControllerOnlyWhenTheyChange) {
    RecordingStatus status;
    auto plugin = readyFixture("output_changes", status);
    ASSERT_TRUE(plugin);
    journal::clear();
    struct Tick {
        float input;                   // left channel; the right one is quieter
        std::vector<std::string> sent; // setParamNormalized lines for parameter 102
    };
    const Tick ticks[] = {
        {0.5f, {"controller.setParamNormalized id=102 value=0.5 result=ok"}},
        {0.5f, {}}, // the same level again: nothing new to show
        {0.75f, {"controller.setParamNormalized id=102 value=0.75 result=ok"}},
        {-1.0f, {}}, // no block at all since the last tick
    };
    for (const Tick& tick : ticks) {
        SCOPED_TRACE(tick.input);
        const int from = static_cast<int>(journal::lines().size());
        if (tick.input >= 0.0f) {
            for (int blocks = 0; blocks < 3; ++blocks) {
                StereoBlock block(64, tick.input, 0.125f);
                block.run(*plugin);
            }
        }
        plugin->publishOutputValues();
        std::vector<std::string> sent;
        const std::vector<std::string> all = journal::lines();
        for (size_t i = static_cast<size_t>(from); i < all.size(); ++i) {
            if (all[i].rfind("controller.setParamNormalized", 0) == 0) {
                sent.push_back(all[i]);
            }
        }
        EXPECT_EQ(sent, tick.sent) << journal::dump();
    }
}

// Only a plug-in whose controller declares a read-only (output) parameter is
// handed a list for its output changes (some plug-ins scan all their
// parameters whenever one is offered); each block hands it over empty.
TEST(Meters, OnlyAPluginWithReadOnlyParametersIsOfferedTheOutputList) {
    struct Case {
        const char* fixture;
        const char* seen; // in every process call's journal line
    };
    const Case cases[] = {
        {"output_changes", " outChanges=0 "}, {"normal", " outChanges=-1 "}, // none offered
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fixture);
        RecordingStatus status;
        auto plugin = readyFixture(c.fixture, status);
        ASSERT_TRUE(plugin);
        journal::clear();
        for (int blocks = 0; blocks < 3; ++blocks) {
            StereoBlock block(64, 0.5f, 0.125f);
            block.run(*plugin);
        }
        int calls = 0;
        for (const std::string& line : journal::lines()) {
            if (line.rfind("processor.process ", 0) == 0) {
                ++calls;
                EXPECT_NE(line.find(c.seen), std::string::npos) << line;
            }
        }
        EXPECT_EQ(calls, 3) << journal::dump();
    }
}

// setState asks for kLatencyChanged from inside the call: nothing happens
// there; the window thread then takes the request and restarts the plug-in.
TEST(Restarts, LatencyChangeFromSetStateIsAppliedOnTheWindowThread) {
    RecordingStatus status;
    auto plugin = readyFixture("latency_from_setstate", status);
    ASSERT_TRUE(plugin);
    EXPECT_EQ(plugin->latency(), 0u);
    EXPECT_EQ(plugin->takeRestartRequests(), 0);

    auto saved = owned(new MemoryStream());
    ASSERT_EQ(inside(*plugin).component()->getState(saved), kResultOk);
    saved->seek(0, IBStream::kIBSeekSet, nullptr);
    journal::clear();
    plugin->loadState(saved);
    EXPECT_EQ(journal::countOf("component.restartComponent flags=8 result=ok"), 1)
        << journal::dump();
    EXPECT_EQ(journal::countOf("component.setActive"), 0) << "acted inside setState";
    EXPECT_TRUE(plugin->isActive());

    const int32 flags = plugin->takeRestartRequests();
    EXPECT_EQ(flags, kLatencyChanged);
    EXPECT_EQ(plugin->takeRestartRequests(), 0) << "taken twice";

    journal::clear();
    plugin->applyRestart(flags);
    EXPECT_EQ(callsWithoutQueries(),
              (std::vector<std::string>{
                  "processor.setProcessing state=0",
                  "component.setActive state=0 result=ok",
                  "processor.setupProcessing mode=0 size=0 max=256 rate=44100 result=ok",
                  "component.setActive state=1 result=ok",
                  "processor.getLatencySamples latency=512",
                  "processor.setProcessing state=1",
              }));
    EXPECT_EQ(plugin->latency(), 512u);
    EXPECT_TRUE(plugin->isActive());

    // Processing goes on, from position 0 again.
    journal::clear();
    StereoBlock block(64);
    block.run(*plugin);
    EXPECT_NE(lastLine("processor.process ").find(" pos=0 "), std::string::npos)
        << lastLine("processor.process ");
    EXPECT_EQ(block.outL, block.inL);
}

// kIoChanged: the buses are negotiated again between switching off and on;
// flags that need nothing from us change nothing.
TEST(Restarts, BusChangeRenegotiatesWhileSwitchedOff) {
    RecordingStatus status;
    auto plugin = readyFixture("normal", status);
    ASSERT_TRUE(plugin);
    journal::clear();
    plugin->applyRestart(kParamValuesChanged | kParamTitlesChanged);
    EXPECT_TRUE(callsWithoutQueries().empty()) << journal::dump();

    plugin->applyRestart(kIoChanged);
    EXPECT_TRUE(inOrder(callsWithoutQueries(),
                        {"component.setActive state=0", "component.getBusCount type=0 dir=0",
                         "processor.setBusArrangements inputs=1 outputs=1",
                         "component.activateBus type=0 dir=0 index=0 state=1",
                         "processor.setupProcessing", "component.setActive state=1"}))
        << journal::dump();
    StereoBlock block(64);
    block.run(*plugin);
    EXPECT_EQ(block.outR, block.inR);
}

// setState switches the plug-in to mono and asks for kIoChanged: until the
// restart the old buses stay; after it, the new ones are negotiated and fed.
TEST(Restarts, BusChangeFromSetStateGetsTheNewBusesAfterTheRestart) {
    RecordingStatus status;
    auto plugin = readyFixture("io_change_from_setstate", status);
    ASSERT_TRUE(plugin);
    auto saved = owned(new MemoryStream());
    ASSERT_EQ(inside(*plugin).component()->getState(saved), kResultOk);
    saved->seek(0, IBStream::kIBSeekSet, nullptr);
    journal::clear();
    plugin->loadState(saved);
    EXPECT_EQ(journal::countOf("component.restartComponent flags=2 result=ok"), 1)
        << journal::dump();
    EXPECT_EQ(journal::countOf("processor.setBusArrangements"), 0) << "acted inside setState";

    const int32 flags = plugin->takeRestartRequests();
    ASSERT_EQ(flags, kIoChanged);
    journal::clear();
    plugin->applyRestart(flags);
    EXPECT_TRUE(
        inOrder(callsWithoutQueries(),
                {"component.setActive state=0",
                 "processor.setBusArrangements inputs=1 outputs=1 in0=3 out0=3 result=false",
                 "processor.setBusArrangements inputs=1 outputs=1 in0=524288 out0=524288 "
                 "result=ok",
                 "processor.setupProcessing", "component.setActive state=1"}))
        << journal::dump();
    EXPECT_TRUE(plugin->isActive());

    StereoBlock block(64);
    block.run(*plugin);
    EXPECT_NE(lastLine("processor.process ").find("channels=1/1"), std::string::npos)
        << lastLine("processor.process ");
    EXPECT_EQ(block.outL, std::vector<float>(64, 0.375f));
    EXPECT_EQ(block.outR, std::vector<float>(64, 0.375f));
}

// A restored state asks for a reload: the window thread gives the component
// its state back once, and the request that giving it back provokes again is
// not taken for a new one (or the plug-in would be reloaded at every tick).
TEST(Restarts, AReloadAskedForFromSetStateRunsOnce) {
    RecordingStatus status;
    auto plugin = readyFixture("reload_from_setstate", status);
    ASSERT_TRUE(plugin);
    auto saved = owned(new MemoryStream());
    ASSERT_EQ(inside(*plugin).component()->getState(saved), kResultOk);
    saved->seek(0, IBStream::kIBSeekSet, nullptr);
    plugin->loadState(saved);
    const int32 flags = plugin->takeRestartRequests();
    ASSERT_EQ(flags, kReloadComponent);

    journal::clear();
    plugin->applyRestart(flags);
    EXPECT_TRUE(inOrder(callsWithoutQueries(),
                        {"component.setActive state=0", "component.getState bytes=16",
                         "component.setState bytes=16", "component.restartComponent flags=1",
                         "controller.setComponentState bytes=16", "processor.setupProcessing",
                         "component.setActive state=1"}));
    EXPECT_EQ(plugin->takeRestartRequests(), 0) << "reloaded for its own reload";
    EXPECT_TRUE(plugin->isActive());
}

// What restartComponent answers, and what it leaves for the window thread.
TEST(Restarts, RestartComponentRecordsWhatNeedsActionAndAnswersPerFlag) {
    pendrel::VST3Plugin plugin;
    IComponentHandler& handler = inside(plugin).hostContext();
    struct Case {
        int32 flags;
        tresult answer;
        int32 recorded;
    };
    const Case cases[] = {
        {kLatencyChanged, kResultOk, kLatencyChanged},
        {kIoChanged, kResultOk, kIoChanged},
        {kParamValuesChanged, kResultOk, kParamValuesChanged},
        {kParamTitlesChanged | kRoutingInfoChanged, kResultOk, kParamTitlesChanged},
        {kReloadComponent, kResultOk, kReloadComponent},
        {kReloadComponent | kLatencyChanged, kResultOk, kReloadComponent | kLatencyChanged},
        {kMidiCCAssignmentChanged | kIoTitlesChanged, kResultOk, 0},
        {1 << 20, kNotImplemented, 0}, // a flag this host does not know
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.flags);
        EXPECT_EQ(handler.restartComponent(c.flags), c.answer);
        EXPECT_EQ(plugin.takeRestartRequests(), c.recorded);
    }
    // Requests made between two looks add up.
    handler.restartComponent(kLatencyChanged);
    handler.restartComponent(kIoChanged);
    EXPECT_EQ(plugin.takeRestartRequests(), kLatencyChanged | kIoChanged);
}

} // namespace
