// Edits that reach the processor while no block of the host's comes: a flush
// carries them in a short block of silence through the plug-in's own buses,
// on buffers of ours, with the transport standing still, so that a plug-in
// that reads nothing from a call without frames still takes them; the host's
// own blocks around it are left as they were.
#include "loaded_fixture.h"

#include <public.sdk/source/common/memorystream.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <ostream>
#include <string>
#include <vector>

namespace {

using namespace pendrel::test;
using namespace Steinberg;
using pendrel::VST3Plugin;

constexpr Vst::ParamID kGain = 100;

double savedGain(VST3Plugin& plugin) {
    auto stream = owned(new MemoryStream());
    EXPECT_EQ(inside(plugin).component()->getState(stream), kResultOk);
    double gain = -1;
    if (stream->getSize() >= 8) {
        std::memcpy(&gain, stream->getData(), sizeof gain); // little-endian, as the fixture writes
    }
    return gain;
}

// The value of `key=` in a journal line, up to the next space.
std::string field(const std::string& line, const std::string& key) {
    const size_t at = line.find(" " + key + "=");
    if (at == std::string::npos) {
        return "(none)";
    }
    const size_t from = at + key.size() + 2;
    return line.substr(from, line.find(' ', from) - from);
}

// The journal lines that start with any of the prefixes, in order.
std::vector<std::string> linesOf(const std::vector<std::string>& prefixes) {
    std::vector<std::string> kept;
    for (const std::string& line : journal::lines()) {
        for (const std::string& prefix : prefixes) {
            if (line.rfind(prefix, 0) == 0) {
                kept.push_back(line);
                break;
            }
        }
    }
    return kept;
}

bool playing(const std::string& line) {
    return (std::strtoul(field(line, "state").c_str(), nullptr, 10) &
            Vst::ProcessContext::kPlaying) != 0;
}

struct FlushCase {
    const char* name;
    const char* fixture;
    bool active;           // switched on by the host before the edit
    float rate;            // set up at this rate after the load
    const char* samples;   // of the flush's block
    const char* buses;     // inputs with their silence flags / outputs
    const char* outputs;   // outChanges: -1 for no list
    double gainAfterwards; // in the component's state
};

void PrintTo(const FlushCase& c, std::ostream* os) {
    *os << c.name;
}

class Flush : public ::testing::TestWithParam<FlushCase> {
protected:
    void SetUp() override {
        journal::clearSettings();
        journal::clear();
    }
    void TearDown() override { journal::clearSettings(); }

    VST3Plugin plugin;
    RecordingStatus status;
};

// Every bus gets buffers (the input flagged silent); a plug-in with read-only
// parameters gets a list for its output changes in this block as in any other,
// one without gets none; a switched-off plug-in is switched on and processing
// around the block alone. One whose setup was refused gets no frames.
TEST_P(Flush, CarriesTheEditInABlockOfSilenceThroughEveryBus) {
    const FlushCase& c = GetParam();
    ASSERT_TRUE(plugin.loadModule(fixture(c.fixture).c_str(), nullptr, status)) << journal::dump();
    plugin.setupProcessing(1024, c.rate);
    if (c.active) {
        plugin.activate();
    }
    plugin.notifyParameterChange(kGain, 0.8);
    journal::clear();
    EXPECT_TRUE(plugin.flushPendingEdits());

    const std::vector<std::string> blocks = journal::matching("processor.process");
    ASSERT_EQ(blocks.size(), 1u) << journal::dump();
    const std::string& block = blocks[0];
    EXPECT_EQ(field(block, "samples"), c.samples) << block;
    EXPECT_EQ(field(block, "buses"), c.buses) << block;
    EXPECT_EQ(field(block, "outChanges"), c.outputs) << block;
    EXPECT_NE(block.find(" p100=[0@0.8]"), std::string::npos) << block;
    EXPECT_FALSE(playing(block)) << "a flush is no playback: " << block;
    EXPECT_EQ(field(block, "pos"), "0") << block;
    EXPECT_EQ(journal::countOf("processor.assert"), 0) << journal::dump();
    const std::vector<std::string> around =
        linesOf({"component.setActive", "processor.setProcessing", "processor.process"});
    if (c.active) {
        EXPECT_EQ(around, std::vector<std::string>{block});
    } else {
        EXPECT_EQ(around, (std::vector<std::string>{
                              "component.setActive state=1 result=ok",
                              "processor.setProcessing state=1",
                              block,
                              "processor.setProcessing state=0",
                              "component.setActive state=0 result=ok",
                          }));
    }
    EXPECT_EQ(plugin.isActive(), c.active);
    EXPECT_FALSE(plugin.hasPendingEdits());
    EXPECT_DOUBLE_EQ(savedGain(plugin), c.gainAfterwards);

    journal::clear();
    EXPECT_FALSE(plugin.flushPendingEdits()) << "nothing left to deliver";
    EXPECT_EQ(journal::lines(), std::vector<std::string>{});
    plugin.deactivate();
}

INSTANTIATE_TEST_SUITE_P(
    Plugins, Flush,
    ::testing::Values(FlushCase{"SwitchedOff", "normal", false, 44100.0f, "32", "2:3/2", "-1", 0.8},
                      FlushCase{"SwitchedOn", "normal", true, 44100.0f, "32", "2:3/2", "-1", 0.8},
                      // Reads nothing from a block without frames; asserts on a null output list.
                      FlushCase{"NeedsFramesSwitchedOff", "edits_need_frames", false, 44100.0f,
                                "32", "2:3/2", "0", 0.8},
                      FlushCase{"NeedsFramesSwitchedOn", "edits_need_frames", true, 44100.0f, "32",
                                "2:3/2", "0", 0.8},
                      FlushCase{"MonoBuses", "mono_only", true, 44100.0f, "32", "1:1/1", "-1", 0.8},
                      FlushCase{"SideChain", "sidechain_reads_own_buses", true, 44100.0f, "32",
                                "2:3,2:3/2", "-1", 0.8},
                      FlushCase{"NoInput", "generator", true, 44100.0f, "32", "/2", "-1", 0.8},
                      // Refused 96 kHz: no frames for it, only the call VST 3 defines.
                      FlushCase{"SetupRefused", "refuse_rate", false, 96000.0f, "0", "/", "-1",
                                0.8}),
    [](const auto& test) { return std::string(test.param.name); });

class HostBlocks : public Flush {};

// A flush between two of the host's blocks: the plug-in writes to buffers of
// ours (the host's last ones keep what they hold), the transport neither plays
// nor moves on, and the next block is the host's as before: its buffers, no
// silence flags, the position where it would have been, the edit already in.
TEST_F(HostBlocks, AroundAFlushAreAsWithoutIt) {
    ASSERT_TRUE(plugin.loadModule(fixture("edits_need_frames").c_str(), nullptr, status))
        << journal::dump();
    plugin.activate();
    float in[2][4] = {{0.25f, 0.25f, 0.25f, 0.25f}, {0.5f, 0.5f, 0.5f, 0.5f}};
    float out[2][4] = {};
    float* inputs[2] = {in[0], in[1]};
    float* outputs[2] = {out[0], out[1]};
    journal::clear();
    inside(plugin).processBlock(inputs, outputs, 4);
    EXPECT_FLOAT_EQ(out[0][3], 0.25f) << "gain 0.5 passes the audio";

    for (auto& channel : out) {
        for (float& sample : channel) {
            sample = 7.0f;
        }
    }
    plugin.notifyParameterChange(kGain, 1.0);
    ASSERT_TRUE(plugin.flushPendingEdits());
    EXPECT_FLOAT_EQ(out[0][0], 7.0f) << "the flush wrote into the host's last buffers";
    EXPECT_FLOAT_EQ(out[1][3], 7.0f) << "the flush wrote into the host's last buffers";
    inside(plugin).processBlock(inputs, outputs, 4);

    const std::vector<std::string> blocks = journal::matching("processor.process");
    ASSERT_EQ(blocks.size(), 3u) << journal::dump();
    struct Expected {
        const char* samples;
        bool playing;
        const char* pos;
        const char* buses;
        const char* changes;
    };
    const Expected expected[] = {
        {"4", true, "0", "2:0/2", "0"},
        {"32", false, "4", "2:3/2", "1"},
        {"4", true, "4", "2:0/2", "0"},
    };
    for (size_t i = 0; i < 3; ++i) {
        SCOPED_TRACE(blocks[i]);
        EXPECT_EQ(field(blocks[i], "samples"), expected[i].samples);
        EXPECT_EQ(playing(blocks[i]), expected[i].playing);
        EXPECT_EQ(field(blocks[i], "pos"), expected[i].pos);
        EXPECT_EQ(field(blocks[i], "buses"), expected[i].buses);
        EXPECT_EQ(field(blocks[i], "changes"), expected[i].changes);
        EXPECT_EQ(field(blocks[i], "outChanges"), "0") << "a list in every block";
    }
    EXPECT_EQ(journal::countOf("processor.assert"), 0) << journal::dump();
    EXPECT_FLOAT_EQ(out[0][3], 0.5f) << "gain 1.0 doubles the audio";
    EXPECT_FLOAT_EQ(out[1][0], 1.0f);
    EXPECT_EQ(plugin.blocksProcessed(), 2u) << "a flush is no block of the host's";
    plugin.deactivate();
}

class PendingEdits : public Flush {
protected:
    void SetUp() override {
        Flush::SetUp();
        ASSERT_TRUE(plugin.loadModule(fixture("edits_need_frames").c_str(), nullptr, status))
            << journal::dump();
        journal::clear();
    }
    void block() {
        float left[4] = {}, right[4] = {};
        float* channels[2] = {left, right};
        inside(plugin).processBlock(channels, channels, 4);
    }
};

// The window-thread timer's call: only once no block has run since its last look.
TEST_F(PendingEdits, AnIdleFlushWaitsForATickWithoutBlocks) {
    plugin.activate();
    Steinberg::uint64 seen = 0;
    EXPECT_FALSE(plugin.flushIfIdle(seen)) << "nothing pending";
    block();
    plugin.notifyParameterChange(kGain, 0.7);
    journal::clear();
    EXPECT_FALSE(plugin.flushIfIdle(seen)) << "a block ran since the last tick";
    EXPECT_EQ(journal::countOf("processor.process"), 0) << journal::dump();
    EXPECT_TRUE(plugin.flushIfIdle(seen));
    EXPECT_EQ(journal::countOf("processor.process samples=32 "), 1) << journal::dump();
    EXPECT_DOUBLE_EQ(savedGain(plugin), 0.7);
    EXPECT_FALSE(plugin.flushIfIdle(seen)) << "delivered once";
    plugin.deactivate();
}

TEST_F(PendingEdits, DroppedEditsNeverReachTheProcessor) {
    plugin.activate();
    plugin.notifyParameterChange(kGain, 0.9);
    plugin.dropPendingEdits();
    EXPECT_FALSE(plugin.flushPendingEdits());
    journal::clear();
    block();
    const std::string process = journal::matching("processor.process").at(0);
    EXPECT_EQ(process.find("p100"), std::string::npos) << process;
    EXPECT_DOUBLE_EQ(savedGain(plugin), 0.5);
    plugin.deactivate();
}

} // namespace
