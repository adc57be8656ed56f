// The buses a loaded plug-in is given: its own arrangement after the
// negotiation, one AudioBusBuffers per bus with its own channel count, the
// host's stereo pair mapped onto the main buses, and event lists of our own.
#include "loaded_fixture.h"

#include <ostream>
#include <string>
#include <vector>

namespace {

using namespace pendrel::test;
using pendrel::VST3Plugin;

const std::string kStereo = "3";
const std::string kMono = "524288"; // SpeakerArr::kMono

struct BusCase {
    const char* fixture;
    std::vector<std::string> arrangements; // setBusArrangements lines, in order
    std::vector<std::string> activations;  // activateBus lines that must be there
    std::string processed;                 // part of the process line: buses and channels
    float left;                            // what the host then gets back
    float right;
};

void PrintTo(const BusCase& row, std::ostream* out) {
    *out << row.fixture;
}

// Input: left 0.5, right 0.25; every fixture's gain is 1.
const BusCase kBusCases[] = {
    {"normal",
     {"inputs=1 outputs=1 in0=" + kStereo + " out0=" + kStereo + " result=ok"},
     {"type=0 dir=0 index=0 state=1", "type=0 dir=1 index=0 state=1"},
     "inputs=1 outputs=1 channels=2/2 silence=0/0",
     0.5f,
     0.25f},
    // Mono only: the input is mixed down, the output goes to both channels.
    {"mono_only",
     {"inputs=1 outputs=1 in0=" + kStereo + " out0=" + kStereo + " result=false",
      "inputs=1 outputs=1 in0=" + kMono + " out0=" + kMono + " result=ok"},
     {"type=0 dir=0 index=0 state=1", "type=0 dir=1 index=0 state=1"},
     "inputs=1 outputs=1 channels=1/1",
     0.375f,
     0.375f},
    // The side-chain bus is handed over (silent, flagged so) and switched off.
    {"sidechain_reads_own_buses",
     {"inputs=2 outputs=1 in0=" + kStereo + " out0=" + kStereo + " in1=set result=ok"},
     {"type=0 dir=0 index=0 state=1", "type=0 dir=0 index=1 state=0",
      "type=0 dir=1 index=0 state=1"},
     "inputs=2 outputs=1 channels=2/2",
     0.5f,
     0.25f},
    {"generator",
     {"inputs=0 outputs=1 in0=0 out0=" + kStereo + " result=ok"},
     {"type=0 dir=1 index=0 state=1"},
     "inputs=0 outputs=1 channels=-1/2",
     0.25f,
     0.25f},
    {"mono_in_stereo_out",
     {"inputs=1 outputs=1 in0=" + kStereo + " out0=" + kStereo + " result=false",
      "inputs=1 outputs=1 in0=" + kMono + " out0=" + kStereo + " result=ok"},
     {"type=0 dir=0 index=0 state=1", "type=0 dir=1 index=0 state=1"},
     "inputs=1 outputs=1 channels=1/2",
     0.375f,
     0.375f},
    // Declares stereo, refuses it and falls back to mono: asked again with that.
    {"asks_own_arrangement",
     {"inputs=1 outputs=1 in0=" + kStereo + " out0=" + kStereo + " result=false",
      "inputs=1 outputs=1 in0=" + kMono + " out0=" + kMono + " result=ok"},
     {"type=0 dir=0 index=0 state=1", "type=0 dir=1 index=0 state=1"},
     "inputs=1 outputs=1 channels=1/1",
     0.375f,
     0.375f},
    // Nothing to write to: the host gets its input back.
    {"no_output_bus",
     {"inputs=1 outputs=0 in0=" + kStereo + " out0=0 result=ok"},
     {"type=0 dir=0 index=0 state=1"},
     "inputs=1 outputs=0 channels=2/-1",
     0.5f,
     0.25f},
};

class BusTable : public ::testing::TestWithParam<BusCase> {};

TEST_P(BusTable, PluginGetsItsOwnArrangementAndTheHostBothChannels) {
    const BusCase& row = GetParam();
    journal::clear();
    RecordingStatus status;
    auto plugin = readyFixture(row.fixture, status);
    ASSERT_TRUE(plugin);
    EXPECT_TRUE(status.shown.empty());

    std::vector<std::string> arrangements;
    for (const std::string& line : journal::matching("processor.setBusArrangements ")) {
        arrangements.push_back(line.substr(std::string("processor.setBusArrangements ").size()));
    }
    EXPECT_EQ(arrangements, row.arrangements) << journal::dump();
    for (const std::string& activation : row.activations) {
        EXPECT_GE(journal::indexOf("component.activateBus " + activation), 0) << activation << "\n"
                                                                              << journal::dump();
    }

    StereoBlock block(256);
    block.run(*plugin);
    const std::string processed = lastLine("processor.process ");
    EXPECT_NE(processed.find(row.processed), std::string::npos) << processed;
    EXPECT_EQ(block.outL, std::vector<float>(256, row.left));
    EXPECT_EQ(block.outR, std::vector<float>(256, row.right));
}

INSTANTIATE_TEST_SUITE_P(Layouts, BusTable, ::testing::ValuesIn(kBusCases),
                         [](const ::testing::TestParamInfo<BusCase>& test) {
                             return std::string(test.param.fixture);
                         });

// The side-chain's silence is flagged on every one of its channels.
TEST(BusLayout, AuxInputIsSilentAndSaysSo) {
    journal::clear();
    RecordingStatus status;
    auto plugin = readyFixture("sidechain_reads_own_buses", status);
    ASSERT_TRUE(plugin);
    StereoBlock block(64);
    block.run(*plugin);
    EXPECT_NE(lastLine("processor.process ").find("buses=2:0,2:3/2"), std::string::npos)
        << lastLine("processor.process ");
}

// A plug-in that uses both event lists without looking: both are there, and
// the event buses nobody feeds are switched off.
TEST(BusLayout, EventListsAreThereForPluginsThatDoNotCheck) {
    journal::clear();
    RecordingStatus status;
    auto plugin = readyFixture("event_bus_no_checks", status);
    ASSERT_TRUE(plugin);
    EXPECT_GE(journal::indexOf("component.activateBus type=1 dir=0 index=0 state=0"), 0)
        << journal::dump();
    EXPECT_GE(journal::indexOf("component.activateBus type=1 dir=1 index=0 state=0"), 0);
    for (int round = 0; round < 3; ++round) {
        StereoBlock block(128);
        block.run(*plugin);
        EXPECT_EQ(block.outL, block.inL);
        // What the plug-in sent is gone once its block is over.
        EXPECT_EQ(inside(*plugin).outputEvents().getEventCount(), 0);
    }
    EXPECT_NE(lastLine("processor.process ").find("events=set/set"), std::string::npos);
}

} // namespace
