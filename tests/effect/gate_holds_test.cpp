// When the effect holds its audio gate, and what comes of a hold. The host's
// words (rate, block size, suspend, resume) reach the plug-in only when they
// change something, and never from inside the plug-in's own call: one given
// from a message loop the plug-in runs there comes when that call is over.
// Restarts that only rename or re-read parameters hold no block off, and a
// suspended plug-in is not switched on and off per tick for edits. A plug-in
// whose block never returns: the hold waits for it only so long, then the
// plug-in is switched off as after a crash, and the block may come back later.
#include "place_variable.h"
#include "base/audio_gate.h"
#include "lock_waiter.h"
#include "thread_helpers.h"
#include "watchdog.h"

#include <cstring>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

namespace {

using namespace pendrel;
using namespace pendrel::test;
using Lines = std::vector<std::string>;

const char kHungText[] = "The plugin stopped responding and was switched off!";

Lines switching() {
    Lines kept;
    for (const std::string& line : journal::lines()) {
        for (const char* prefix :
             {"processor.setupProcessing", "component.setActive", "processor.setProcessing"}) {
            if (line.rfind(prefix, 0) == 0) {
                kept.push_back(line);
            }
        }
    }
    return kept;
}

// The lines the fixture journals for calls into its objects and module.
int pluginLines() {
    int lines = 0;
    for (const char* prefix : {"component.", "controller.", "processor.", "view.", "factory.",
                               "module.InitDll", "module.ExitDll", "module.GetPluginFactory"}) {
        lines += journal::countOf(prefix);
    }
    return lines;
}

// A block of known samples through `face`: true when it came out unchanged.
bool passesThrough(RAudioEffect& face) {
    std::vector<float> in[2], out[2];
    float* inputs[2];
    float* outputs[2];
    for (int c = 0; c < 2; ++c) {
        in[c].resize(64);
        out[c].assign(64, -7.25f);
        for (int i = 0; i < 64; ++i) {
            in[c][i] = 0.001f * static_cast<float>((c + 1) * 100 + i);
        }
        inputs[c] = in[c].data();
        outputs[c] = out[c].data();
    }
    face.processAudio(inputs, outputs, 64);
    return out[0] == in[0] && out[1] == in[1];
}

Bytes save(RAudioEffect& face) {
    void* data = nullptr;
    const int size = face.getStateChunk(&data);
    if (size <= 0 || data == nullptr) {
        return {};
    }
    const auto* bytes = static_cast<const unsigned char*>(data);
    return Bytes(bytes, bytes + size);
}

double savedGain(const Bytes& chunk) {
    double gain = -1;
    if (chunk.size() >= 1308) {
        std::memcpy(&gain, chunk.data() + 1300, sizeof(gain));
    }
    return gain;
}

class GateHolds : public PanelEffect {
protected:
    std::uint64_t holds() const { return inside(effect()).gateHolds(); }
    PendrelContext& context() { return inside(*loaded()).hostContext(); }
    // Ticks of the effect's timer: with our parameter panel open, each one
    // reads the rows' values from the controller.
    static int ticksSeen() { return journal::countOf("controller.getParamNormalized id=101 "); }
    bool pumpTicks(int ticks) {
        const int from = ticksSeen();
        return pumpUntil([&] { return ticksSeen() >= from + ticks; });
    }
};

// ---- the host's words from inside the plug-in's own call

struct Nested {
    const char* name;
    const char* hookedCall;                     // runs a message loop, in which the host speaks
    std::function<void(PendrelPlugin&)> before; // leaves what `outer` changes
    std::function<void(RAudioEffect&)> outer;   // the host's word that makes the hooked call
    std::function<void(RAudioEffect&)> inner;   // its word from inside that call
    Lines expected;                             // the switching that follows, in order
    const char* afterwards;                     // a line that must follow the outer call, or null
};
void PrintTo(const Nested& n, std::ostream* os) {
    *os << n.name;
}

const Nested kNested[] = {
    {"SampleRateInsideSetActive",
     "component.setActive",
     [](PendrelPlugin& e) { e.suspend(); },
     [](RAudioEffect& e) { e.resume(); },
     [](RAudioEffect& e) { e.setSampleRate(48000.0f); },
     {kActivate, kStartProcessing, kStopProcessing, kDeactivate, setupLine(1024, "48000"),
      kActivate, kStartProcessing},
     nullptr},
    {"BlockSizeInsideSetActive",
     "component.setActive",
     [](PendrelPlugin& e) { e.suspend(); },
     [](RAudioEffect& e) { e.resume(); },
     [](RAudioEffect& e) { e.setBlockSize(256); },
     {kActivate, kStartProcessing, kStopProcessing, kDeactivate, setupLine(256, "44100"), kActivate,
      kStartProcessing},
     nullptr},
    {"SuspendInsideSetActive",
     "component.setActive",
     [](PendrelPlugin& e) { e.suspend(); },
     [](RAudioEffect& e) { e.resume(); },
     [](RAudioEffect& e) { e.suspend(); },
     {kActivate, kStartProcessing, kStopProcessing, kDeactivate},
     nullptr},
    {"BlockSizeInsideSetupProcessing",
     "processor.setupProcessing",
     [](PendrelPlugin&) {},
     [](RAudioEffect& e) { e.setSampleRate(48000.0f); },
     [](RAudioEffect& e) { e.setBlockSize(256); },
     {kStopProcessing, kDeactivate, setupLine(1024, "48000"), kActivate, kStartProcessing,
      kStopProcessing, kDeactivate, setupLine(256, "48000"), kActivate, kStartProcessing},
     nullptr},
    // A save with an edit waiting: the edit is not flushed inside setActive,
    // it comes as the plug-in is on.
    {"SaveWithAnEditInsideSetActive",
     "component.setActive",
     [](PendrelPlugin& e) {
         e.suspend();
         inside(*inside(e).plugin()).hostContext().performEdit(100, 0.75);
     },
     [](RAudioEffect& e) { e.resume(); },
     [](RAudioEffect& e) { EXPECT_FALSE(save(e).empty()); },
     {kActivate, kStartProcessing},
     "processor.process samples=32 "},
};

class HostWordsInsideAPluginCall : public GateHolds, public testing::WithParamInterface<Nested> {};

TEST_P(HostWordsInsideAPluginCall, ComeWhenTheCallIsOverInOrder) {
    Watchdog watchdog(30000, "a host word from inside a plug-in call");
    const Nested& c = GetParam();
    ASSERT_TRUE(load("normal"));
    c.before(effect());
    journal::clear();
    NamedEvent spoken("nested-word-spoken");
    bool innerReturned = false;
    MessageTarget hostLoop([&] {
        c.inner(*face());
        innerReturned = true;
        spoken.set();
    });
    journal::setSetting(std::string(c.hookedCall) + ".pumpUntilEvent", spoken.name());
    hostLoop.post();
    c.outer(*face());
    journal::clearSettings();
    EXPECT_TRUE(innerReturned) << "the host's word was not dispatched inside the call";
    EXPECT_GE(journal::indexOf("hook.pump"), 0) << journal::dump();
    EXPECT_EQ(switching(), c.expected) << journal::dump();
    if (c.afterwards != nullptr) {
        const int last = journal::indexOf(kStartProcessing);
        EXPECT_GT(journal::indexOf(c.afterwards, last), last) << journal::dump();
    }
}

INSTANTIATE_TEST_SUITE_P(Words, HostWordsInsideAPluginCall, testing::ValuesIn(kNested),
                         [](const testing::TestParamInfo<Nested>& test) {
                             return std::string(test.param.name);
                         });

// ---- words and restarts that change nothing a block could see

// Hosts repeat their words freely; only one that changes something calls the
// plug-in and holds blocks off.
TEST_F(GateHolds, WordsThatChangeNothingCallNothingAndHoldNothing) {
    ASSERT_TRUE(load("normal"));
    struct Step {
        const char* name;
        std::function<void(RAudioEffect&)> word;
        bool changes;
    };
    const Step steps[] = {
        {"the rate already set", [](RAudioEffect& e) { e.setSampleRate(44100.0f); }, false},
        {"the block size already set", [](RAudioEffect& e) { e.setBlockSize(1024); }, false},
        {"resume while running", [](RAudioEffect& e) { e.resume(); }, false},
        {"a new rate", [](RAudioEffect& e) { e.setSampleRate(48000.0f); }, true},
        {"that rate again", [](RAudioEffect& e) { e.setSampleRate(48000.0f); }, false},
        {"suspend", [](RAudioEffect& e) { e.suspend(); }, true},
        {"suspend again", [](RAudioEffect& e) { e.suspend(); }, false},
        {"the block size already set, suspended", [](RAudioEffect& e) { e.setBlockSize(1024); },
         false},
        {"resume", [](RAudioEffect& e) { e.resume(); }, true},
        {"resume again", [](RAudioEffect& e) { e.resume(); }, false},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        journal::clear();
        const std::uint64_t before = holds();
        step.word(*face());
        EXPECT_EQ(holds() - before, step.changes ? 1u : 0u);
        EXPECT_EQ(pluginLines() > 0, step.changes) << journal::dump();
    }
}

// A plug-in that renamed its parameters or changed their values only needs
// our panel built again or re-read: no block could see that, so none is held
// off. New latency is a new setup, which blocks must not overlap.
TEST_F(GateHolds, OnlyARestartABlockCouldSeeHoldsBlocksOff) {
    using namespace Steinberg::Vst;
    openPanel();
    ASSERT_TRUE(load("no_view", true)) << journal::dump();
    struct Case {
        const char* name;
        Steinberg::int32 flags;
        std::uint64_t holds;
    };
    const Case cases[] = {
        {"titles", kParamTitlesChanged, 0},
        {"values", kParamValuesChanged, 0},
        {"titles and values", kParamTitlesChanged | kParamValuesChanged, 0},
        {"latency", kLatencyChanged, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(pumpTicks(2));
        journal::clear();
        const std::uint64_t before = holds();
        EXPECT_EQ(context().restartComponent(c.flags), Steinberg::kResultOk);
        // The next tick takes the request; one more follows it.
        ASSERT_TRUE(pumpTicks(3)) << journal::dump();
        EXPECT_EQ(holds() - before, c.holds) << journal::dump();
    }
}

// While the host has suspended us, a drag in the editor neither switches the
// plug-in on and off at each tick nor holds blocks off; its edits reach the
// processor as it is switched on, or, still suspended, once before a save.
TEST_F(GateHolds, WhileSuspendedADragSwitchesNothingAndItsEditsComeAtTheResumeOrASave) {
    openPanel();
    ASSERT_TRUE(load("no_view", true)) << journal::dump();
    face()->suspend();
    journal::clear();
    const std::uint64_t before = holds();
    for (int step = 1; step <= 10; ++step) {
        context().performEdit(100, 0.05 * step);
        ASSERT_TRUE(pumpTicks(2)) << "the timer does not tick";
    }
    EXPECT_EQ(journal::countOf("component.setActive"), 0) << journal::dump();
    EXPECT_EQ(journal::countOf("processor.process"), 0) << journal::dump();
    EXPECT_EQ(holds(), before);

    journal::clear();
    face()->resume();
    const Lines resumed = journal::matching("processor.process");
    ASSERT_EQ(resumed.size(), 1u) << journal::dump();
    EXPECT_EQ(resumed[0].rfind("processor.process samples=32 ", 0), 0u) << resumed[0];
    EXPECT_NE(resumed[0].find(" p100=[0@0.5]"), std::string::npos) << resumed[0];
    EXPECT_GT(journal::indexOf("processor.process"), journal::indexOf(kStartProcessing));

    face()->suspend();
    context().performEdit(100, 0.8);
    ASSERT_TRUE(pumpTicks(2));
    journal::clear();
    const Bytes saved = save(*face());
    EXPECT_EQ(switching(), (Lines{kActivate, kStartProcessing, kStopProcessing, kDeactivate}))
        << journal::dump();
    const Lines flushed = journal::matching("processor.process");
    ASSERT_EQ(flushed.size(), 1u) << journal::dump();
    EXPECT_NE(flushed[0].find(" p100=[0@0.8]"), std::string::npos) << flushed[0];
    EXPECT_DOUBLE_EQ(savedGain(saved), 0.8);
    journal::clear();
    EXPECT_DOUBLE_EQ(savedGain(save(*face())), 0.8);
    EXPECT_EQ(switching(), Lines{}) << "switched on again with nothing to deliver";
}

// ---- a block that never returns

struct Hang {
    const char* name;
    bool releaseBeforeItReturns; // the host lets the effect go meanwhile
};
void PrintTo(const Hang& h, std::ostream* os) {
    *os << h.name;
}

class HungBlock : public GateHolds, public testing::WithParamInterface<Hang> {};

// The block hangs in the plug-in's process on a thread of its own; the host
// suspends us on the window thread. The hold waits for the block only its
// bound: the plug-in is switched off (left behind, its module mapped, no call
// reaching it), the project keeps its last good chunk, another effect loads
// the same plug-in and runs it, and when the block comes back at last it
// finds nothing freed, and the next block passes through.
TEST_P(HungBlock, IsWaitedForOnlyItsBoundAndThePlugInIsSwitchedOff) {
    // The plug-in is loaded again after its fault: in this process, as before it.
    const PlaceVariable here(L"none");
    Watchdog watchdog(60000, "a block that hangs");
    ASSERT_TRUE(load("normal"));
    const Bytes good = save(*face());
    ASSERT_FALSE(good.empty());
    NamedEvent entered("hung-block-entered");
    NamedEvent mayReturn("hung-block-may-return");
    journal::setSetting("processor.process.enteredEvent", entered.name());
    journal::setSetting("processor.process.waitEvent", mayReturn.name());
    Worker audio([&] { passesThrough(*face()); });
    audio.onExit = [&] { mayReturn.set(); };
    ASSERT_TRUE(entered.wait());
    journal::clearSettings(); // no other block waits

    const ULONGLONG start = GetTickCount64();
    face()->suspend();
    const ULONGLONG waited = GetTickCount64() - start;
    EXPECT_GE(waited + 16, AudioGate::kHungBlockMs) << "gave up on the block before its bound";
    EXPECT_LT(waited, AudioGate::kHungBlockMs + AudioGate::kHungBlockMs / 2)
        << "waited for the same block again";
    EXPECT_FALSE(audio.done()) << "the block returned by itself";
    EXPECT_EQ(loaded(), nullptr);
    EXPECT_EQ(inside(effect()).statusText(), kHungText);
    EXPECT_NE(inside(effect()).statusIsError(), 0);
    const int linesAtSwitchOff = pluginLines();
    EXPECT_EQ(save(*face()), good) << "the project lost the plug-in's last good chunk";
    EXPECT_EQ(save(*face()), good);
    face()->resume();
    EXPECT_EQ(pluginLines(), linesAtSwitchOff) << journal::dump();

    // The same plug-in in another effect, while the first block still hangs.
    {
        EffectReference second{PendrelPlugin::create()};
        ASSERT_NE(second.get(), nullptr);
        ASSERT_EQ(second.get()->init(GetModuleHandleW(nullptr), kContractVersion, host.as<RHost>()),
                  1);
        auto& other = *static_cast<PendrelPlugin*>(second.get());
        inside(other).nameModule(pendrel_test::fixturePath("normal"));
        other.loadPlugin(false);
        ASSERT_NE(inside(other).plugin(), nullptr) << inside(other).statusText();
        const int blocks = journal::countOf("processor.process samples=64 ");
        EXPECT_TRUE(passesThrough(*second.get())); // its gain of 0.5 passes the audio as it is
        EXPECT_EQ(journal::countOf("processor.process samples=64 "), blocks + 1);
        second.get()->shutdown();
    }

    if (GetParam().releaseBeforeItReturns) {
        const int beforeRelease = pluginLines();
        EXPECT_EQ(reference.release(), 0);
        EXPECT_EQ(pluginLines(), beforeRelease) << "the end of the effect called the plug-in";
    }
    mayReturn.set();
    ASSERT_EQ(WaitForSingleObject(audio.finishedEvent(), 30000), WAIT_OBJECT_0)
        << "the hung block did not return once let go";
    audio.join();
    if (!GetParam().releaseBeforeItReturns) {
        const int afterReturn = pluginLines();
        EXPECT_TRUE(passesThrough(*face()));
        EXPECT_EQ(save(*face()), good);
        EXPECT_EQ(pluginLines(), afterReturn) << journal::dump();
    }
    EXPECT_NE(GetModuleHandleW(pendrel_test::fixturePath("normal").c_str()), nullptr)
        << "the module of a hung plug-in was freed";
}

INSTANTIATE_TEST_SUITE_P(After, HungBlock,
                         testing::Values(Hang{"TheEffectRunsOn", false},
                                         Hang{"TheHostReleasedTheEffect", true}),
                         [](const testing::TestParamInfo<Hang>& test) {
                             return std::string(test.param.name);
                         });

} // namespace
