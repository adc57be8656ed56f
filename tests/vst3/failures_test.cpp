// What the host hears and reads when a plug-in fails: a failed process, a
// refused setup, a failed activation, block sizes that are no size, and
// null channel arrays.
#include "loaded_fixture.h"

#include <functional>
#include <ostream>
#include <string>
#include <vector>

namespace {

using namespace pendrel::test;
using pendrel::VST3Plugin;

const char kSetupRefused[] = "error: Plugin refused the sample rate or block size!";
const char kActivationFailed[] = "error: Plugin could not be activated!";

struct FailureCase {
    const char* name;
    const char* fixture;
    std::function<void(VST3Plugin&)> prepare; // after the load, before the block
    std::vector<std::string> texts;           // shown by then
    int processCalls;                         // for one block of 256 samples
    bool active;
};

void PrintTo(const FailureCase& row, std::ostream* out) {
    *out << row.name;
}

void setUpAndActivate(VST3Plugin& plugin, Steinberg::int32 size, float rate) {
    inside(plugin).setSampleRate(rate);
    plugin.setupProcessing(size, rate);
    plugin.activate();
}

const FailureCase kFailureCases[] = {
    {"process_fails",
     "process_fails",
     [](VST3Plugin& p) { setUpAndActivate(p, 256, 44100.0f); },
     {},
     1,
     true},
    {"setup_refuses_the_rate",
     "refuse_rate",
     [](VST3Plugin& p) { setUpAndActivate(p, 256, 96000.0f); },
     {kSetupRefused},
     0,
     false},
    {"setup_accepted_again",
     "refuse_rate",
     [](VST3Plugin& p) {
         setUpAndActivate(p, 256, 96000.0f);
         setUpAndActivate(p, 256, 48000.0f);
     },
     {kSetupRefused},
     1,
     true},
    {"activation_fails",
     "activate_fails",
     [](VST3Plugin& p) { setUpAndActivate(p, 256, 44100.0f); },
     {kActivationFailed},
     0,
     false},
};

class Failures : public ::testing::TestWithParam<FailureCase> {};

TEST_P(Failures, HostGetsTheInputBackAndTheTextIsShown) {
    const FailureCase& row = GetParam();
    RecordingStatus status;
    auto plugin = std::make_unique<VST3Plugin>();
    ASSERT_TRUE(plugin->loadModule(fixture(row.fixture).c_str(), status)) << journal::dump();
    row.prepare(*plugin);
    std::vector<std::string> expected(row.texts.begin(), row.texts.end());
    EXPECT_EQ(status.shown, expected);
    EXPECT_EQ(plugin->isActive(), row.active);

    journal::clear();
    // The input comes back: passed through (no process call), copied over
    // what a failed process wrote (9 everywhere), or the plug-in's own output
    // at gain 1 once it is set up again.
    StereoBlock block(256, 0.5f, -0.125f);
    block.run(*plugin);
    EXPECT_EQ(journal::countOf("processor.process "), row.processCalls) << journal::dump();
    EXPECT_EQ(block.outL, block.inL);
    EXPECT_EQ(block.outR, block.inR);
    if (!row.active) {
        // Never switched on, so never switched off either.
        plugin->deactivate();
        EXPECT_EQ(journal::countOf("component.setActive state=0"), 0);
    }
}

INSTANTIATE_TEST_SUITE_P(Table, Failures, ::testing::ValuesIn(kFailureCases),
                         [](const ::testing::TestParamInfo<FailureCase>& test) {
                             return std::string(test.param.name);
                         });

// Each run of blocks whose process fails (here: throws) is noticed once, so
// the user hears of it once and again when it starts failing anew.
TEST(FailedBlocks, EachRunOfFailedBlocksIsNoticedOnce) {
    RecordingStatus status;
    auto plugin = readyFixture("normal", status);
    ASSERT_TRUE(plugin);
    struct Step {
        bool fails;
        bool noticed; // takeFailedRun after the block
    };
    const Step steps[] = {{false, false}, {true, true}, {true, false}, {true, false},
                          {false, false}, {true, true}, {false, false}};
    int index = 0;
    for (const Step& step : steps) {
        SCOPED_TRACE(index++);
        if (step.fails) {
            journal::setSetting("fault.kind", "exception");
            journal::setSetting("fault.site", "processor.process");
        } else {
            journal::clearSettings();
        }
        StereoBlock block(64, 0.5f, -0.125f);
        block.run(*plugin);
        EXPECT_EQ(block.outL, block.inL);
        EXPECT_EQ(plugin->takeFailedRun(), step.noticed);
    }
    journal::clearSettings();
    EXPECT_FALSE(plugin->crashed());
}

// A size of 0 or below is ignored: the plug-in keeps the last good maximum and
// is never handed more than that in one call.
TEST(BlockSize, ZeroOrNegativeKeepsTheLastGoodMaximum) {
    for (Steinberg::int32 bad : {0, -1}) {
        SCOPED_TRACE(bad);
        RecordingStatus status;
        auto plugin = readyFixture("normal", status, 256);
        ASSERT_TRUE(plugin);
        journal::clear();
        plugin->setupProcessing(bad, 44100.0f);
        EXPECT_EQ(journal::matching("processor.setupProcessing "),
                  (std::vector<std::string>{"processor.setupProcessing mode=0 size=0 max=256 "
                                            "rate=44100 result=ok"}));
        EXPECT_EQ(plugin->preparedSamples(), 256);
        EXPECT_EQ(inside(*plugin).blockSize(), 256);
        EXPECT_TRUE(plugin->isActive());

        journal::clear();
        StereoBlock block(600);
        block.run(*plugin);
        std::vector<std::string> lengths;
        for (const std::string& line : journal::matching("processor.process ")) {
            lengths.push_back(line.substr(0, line.find(' ', 26)));
        }
        EXPECT_EQ(lengths, (std::vector<std::string>{"processor.process samples=256",
                                                     "processor.process samples=256",
                                                     "processor.process samples=88"}));
        EXPECT_EQ(block.outL, block.inL);
        EXPECT_EQ(block.outR, block.inR);
        EXPECT_TRUE(status.shown.empty());
    }
}

// Null channel arrays with no samples: nothing is read, written or processed.
TEST(NullArrays, NoSamplesTouchNothing) {
    RecordingStatus status;
    auto plugin = readyFixture("normal", status);
    ASSERT_TRUE(plugin);
    journal::clear();
    inside(*plugin).processBlock(nullptr, nullptr, 0);
    EXPECT_EQ(journal::countOf("processor.process"), 0);
    // And the next block is an ordinary one.
    StereoBlock block(32);
    block.run(*plugin);
    EXPECT_EQ(block.outL, block.inL);
    EXPECT_EQ(journal::countOf("processor.process"), 1);
}

} // namespace
