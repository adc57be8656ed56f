// The load routine: what a new plug-in is handed, what a failed load leaves,
// the identity the effect reports, and a second load from another thread.
#include "lock_waiter.h"
#include "loading_effect.h"
#include "watchdog.h"

#include "contract/scoped_ref.h"

#include <ostream>
#include <string>
#include <vector>

namespace {

using namespace pendrel;
using namespace pendrel::test;
using Lines = std::vector<std::string>;

// Shared by four rows of FailedLoad whose file is a DLL but gives no usable factory; a file that
// cannot be loaded as a DLL gets a different text.
const char kNotVst3[] = "Selected file is not a VST3 plugin!";

// ---- processing setup on a load

struct Settings {
    // rate and rateText must be changed together: the first goes to the effect, the second is
    // compared with the journal. rateText also ends up in the test's name, where GoogleTest takes
    // only letters, digits and underscores, so "44100.5" would not do.
    float rate;
    const char* rateText; // as the journal prints it
    int block;
};
// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// Settings; otherwise a failure prints the raw bytes.
void PrintTo(const Settings& s, std::ostream* os) {
    *os << s.block << " samples at " << s.rateText;
}

class SetupsOnLoad : public LoadingEffect, public testing::WithParamInterface<Settings> {};

// A load sets the processor up at 1024 samples and 44100 first, then applies the block size, then
// the rate. With 512 and 48000 that is 1024 at 44100, 512 at 44100, 512 at 48000. The row with
// 1024 and 44100 expects three equal lines: a setup is not skipped because nothing changed.
TEST_P(SetupsOnLoad, ThreeSetupsThenActivation) {
    const Settings& s = GetParam();
    face()->setSampleRate(s.rate);
    face()->setBlockSize(s.block);
    ASSERT_TRUE(load("normal")) << journal::dump();
    // The whole list is compared, so a fourth setup, or an activation between two setups, fails
    // too.
    EXPECT_EQ(
        journalOf({"processor.setupProcessing", "component.setActive", "processor.setProcessing"}),
        (Lines{setupLine(1024, "44100"), setupLine(s.block, "44100"),
               setupLine(s.block, s.rateText), kActivate, kStartProcessing}))
        << journal::dump();
    EXPECT_TRUE(loaded()->isActive());
}

INSTANTIATE_TEST_SUITE_P(RateAndBlockSize, SetupsOnLoad,
                         testing::Values(Settings{48000.0f, "48000", 512},
                                         Settings{96000.0f, "96000", 2048},
                                         Settings{22050.0f, "22050", 64},
                                         Settings{44100.0f, "44100", 1024}),
                         [](const testing::TestParamInfo<Settings>& test) {
                             return std::to_string(test.param.block) + "At" + test.param.rateText;
                         });

using LoadRoutine = LoadingEffect;

// The rate and block size are set once, before the first load. The second plug-in can get 256 and
// 48000 only if the effect itself kept them through shutdown().
TEST_F(LoadRoutine, SettingsSurviveAnUnloadAndReachTheNextPlugin) {
    face()->setSampleRate(48000.0f);
    face()->setBlockSize(256);
    ASSERT_TRUE(load("normal"));
    face()->shutdown();
    // Drops the first plug-in's setups, so the three lines expected below are the second one's
    // alone.
    journal::clear();
    ASSERT_TRUE(load("single_object"));
    EXPECT_EQ(journal::matching("processor.setupProcessing"),
              (Lines{setupLine(1024, "44100"), setupLine(256, "44100"), setupLine(256, "48000")}))
        << journal::dump();
}

// Without the editor the host hears only notifyChanged, with no resizeEditor before it, yet the
// status text is still set as for any good load.
TEST_F(LoadRoutine, WithoutEditorMakesNoViewAndAsksNoSize) {
    host.clearCalls();
    ASSERT_TRUE(load("normal", false));
    EXPECT_EQ(journal::countOf("controller.createView"), 0);
    EXPECT_EQ(host.calls(), (Lines{"editorHost.notifyChanged"}));
    EXPECT_EQ(inside(effect()).statusText(), "Fixture normal plugin loaded!");
    EXPECT_EQ(inside(effect()).statusIsError(), 0);
}

// ---- failed loads

struct Failure {
    const char* fixture;
    const char* text;
};
void PrintTo(const Failure& f, std::ostream* os) {
    *os << f.fixture;
}

class FailedLoad : public LoadingEffect, public testing::WithParamInterface<Failure> {};

// A refused load must also clear the module path and shrink the panel to 480 by 42. The object
// counter shows that a component whose initialize failed was still released.
TEST_P(FailedLoad, LeavesNothingLoadedAndAnEmptyPanel) {
    const Failure& f = GetParam();
    host.clearCalls();
    EXPECT_FALSE(load(f.fixture));
    EXPECT_EQ(inside(effect()).statusText(), f.text);
    EXPECT_EQ(inside(effect()).statusIsError(), 1);
    EXPECT_EQ(inside(effect()).modulePath()[0], L'\0');
    EXPECT_EQ(host.calls(),
              (Lines{"editorHost.resizeEditor 0 480 42", "editorHost.notifyChanged"}));
    EXPECT_EQ(journal::counter("objects"), 0) << journal::dump();
    // Compared with each other and not with 1, because a row whose file never loads may have
    // neither line.
    EXPECT_EQ(journal::countOf("module.load"), journal::countOf("module.unload"))
        << journal::dump();
}

INSTANTIATE_TEST_SUITE_P(
    EveryRefusal, FailedLoad,
    testing::Values(Failure{"not_a_dll", "Selected file is not a dll!"},
                    Failure{"no_such_module", "Selected file is not a dll!"},
                    Failure{"plain_dll", kNotVst3}, Failure{"initdll_false", kNotVst3},
                    Failure{"no_factory_export", kNotVst3}, Failure{"null_factory", kNotVst3},
                    Failure{"component_init_fails", "ProcessorComponent initialization failed!"}),
    [](const testing::TestParamInfo<Failure>& test) { return std::string(test.param.fixture); });

TEST_F(LoadRoutine, FailedLoadAfterAGoodOneUnloadsTheOldPlugin) {
    ASSERT_TRUE(load("normal"));
    // From here the journal holds only the failing load, so the indexes below and the count of
    // process calls at the end leave out the first load.
    journal::clear();
    host.clearCalls();

    EXPECT_FALSE(load("null_factory"));
    EXPECT_EQ(loaded(), nullptr);
    EXPECT_EQ(inside(effect()).modulePath()[0], L'\0');
    EXPECT_EQ(host.calls(),
              (Lines{"editorHost.resizeEditor 0 480 42", "editorHost.notifyChanged"}));

    // The old one stays until the new one is known (blocks go through it all
    // along), then it is switched off, torn down and its module freed.
    const int next = journal::indexOf("module.load name=null_factory");
    const int stop = journal::indexOf(kStopProcessing);
    const int off = journal::indexOf(kDeactivate);
    const int terminate = journal::indexOf("component.terminate");
    const int unload = journal::indexOf("module.unload name=normal");
    // Only the first index is compared with 0. Each later one must be greater than the one before,
    // so a missing line, whose index is negative, breaks the chain as well.
    EXPECT_GE(next, 0) << journal::dump();
    EXPECT_LT(next, stop);
    EXPECT_LT(stop, off);
    EXPECT_LT(off, terminate);
    EXPECT_LT(terminate, unload);
    EXPECT_EQ(journal::counter("objects"), 0);

    // With nothing loaded a block is copied from input to output. The outputs start at zero, so a
    // call that left them untouched would fail.
    float left[4] = {1, 2, 3, 4}, right[4] = {5, 6, 7, 8};
    float outLeft[4] = {}, outRight[4] = {};
    float* in[2] = {left, right};
    float* out[2] = {outLeft, outRight};
    face()->processAudio(in, out, 4);
    EXPECT_EQ(std::vector<float>(outLeft, outLeft + 4), std::vector<float>(left, left + 4));
    EXPECT_EQ(std::vector<float>(outRight, outRight + 4), std::vector<float>(right, right + 4));
    EXPECT_EQ(journal::countOf("processor.process"), 0);
}

// ---- identity

TEST_F(LoadRoutine, NameIsOursWithNothingAndThePluginsWithOne) {
    struct Case {
        const char* fixture; // null: nothing loaded
        std::wstring name;
    };
    // The order matters: all cases run on the same effect, so the one with nothing loaded has to
    // come first, and single_object then replaces normal.
    for (const Case& c : {Case{nullptr, L"Pendrel"}, Case{"normal", L"Fixture normal"},
                          Case{"single_object", L"Fixture single_object"}}) {
        SCOPED_TRACE(c.fixture != nullptr ? c.fixture : "nothing loaded");
        if (c.fixture != nullptr) {
            ASSERT_TRUE(load(c.fixture));
        }
        RString* name = nullptr;
        face()->getEffectName(&name);
        ASSERT_NE(name, nullptr);
        // Keeps the string alive until the end of this round, since text points into it.
        ScopedRef<RString> held(name);
        const wchar_t* text = nullptr;
        name->getText(&text);
        ASSERT_NE(text, nullptr);
        EXPECT_EQ(std::wstring(text), c.name);
        // The length counts characters without the terminating null: 7 for "Pendrel".
        EXPECT_EQ(name->getLength(), static_cast<int32_t>(c.name.size()));
        // Unlike the name, the code stays the same whichever plug-in is loaded.
        EXPECT_EQ(face()->getEffectCode(), 8279);
    }
}

// ---- a second load while one runs

// A load started on another thread while one is under way (say a state chunk
// arriving while the user's Browse load is still in the plug-in's initialize)
// must wait for the first and then run, not be dropped.
TEST_F(LoadRoutine, LoadFromAnotherThreadWaitsAndThenRuns) {
    // Both loads run where they are asked for (a host without a loop).
    ASSERT_TRUE(withoutALoop());
    NamedEvent entered("load-entered");
    NamedEvent goOn("load-go-on");
    // The first load signals entered from inside the plug-in's initialize and then stays there
    // until goOn is set, which holds it under way for as long as the test needs.
    journal::setSetting("component.initialize.enteredEvent", entered.name());
    journal::setSetting("component.initialize.waitEvent", goOn.name());
    nameModule("normal");

    Worker first([&] { effect().loadPlugin(false); });
    // The ASSERT below can leave the test before goOn is set there; this hook also sets it, for a
    // load still held in initialize.
    first.onExit = [&] { goOn.set(); };
    ASSERT_TRUE(entered.wait()) << journal::dump();
    // The second load must not wait in the plug-in: only the first one does.
    journal::clearSettings();

    Worker second([&] { effect().loadPlugin(false); });
    // Checked before goOn is set: only while the first load is held can the second be seen waiting
    // for the state lock.
    EXPECT_TRUE(waitsForStateLock(inside(effect()).stateLock(), second))
        << "the second load did not wait for the first";
    goOn.set();
    first.join();
    second.join();

    // Two initializes show that the second load was not dropped. The single terminate belongs to
    // the first load's component, which the second replaced, so one component is left alive.
    EXPECT_EQ(journal::countOf("component.initialize"), 2) << journal::dump();
    EXPECT_EQ(journal::countOf("component.terminate"), 1);
    ASSERT_NE(loaded(), nullptr);
    EXPECT_TRUE(loaded()->isActive());
    EXPECT_EQ(journal::counter("objects.component"), 1);
}

// A module whose InitDll runs a message loop (a licence dialog), in which the
// host makes a second effect on the same thread and that one loads the same
// module, or another: neither load waits for the other, and both effects end
// with their plug-in loaded and running.
struct NestedLoad {
    // The fixture the second effect loads. The outer load is always "normal", so that row covers
    // the same module twice and "single_object" a different one.
    const char* inner;
};

std::ostream& operator<<(std::ostream& out, const NestedLoad& c) {
    return out << c.inner;
}

class InitDllPumps : public LoadingEffect, public testing::WithParamInterface<NestedLoad> {
protected:
    // A timer callback carries no pointer of ours, so the fixture is reached through running. The
    // timer is killed first, because it would otherwise fire again in any loop that runs during
    // the inner load.
    static void CALLBACK tick(HWND, UINT, UINT_PTR timer, DWORD) {
        KillTimer(nullptr, timer);
        if (running != nullptr) {
            running->innerLoad();
        }
    }
    void innerLoad() {
        // Only the outer InitDll pumps.
        journal::clearSetting("module.InitDll.pumpUntilEvent");
        inside(second).nameModule(pendrel_test::fixturePath(GetParam().inner));
        second.loadPlugin(false);
        innerDone = true;
        // Comes last: the outer InitDll pumps until this event, so the inner load is complete
        // before the outer one goes on.
        pumpEnds.set();
    }

    NamedEvent pumpEnds{"initdll-pump-ends"};
    // Must stand before second, which is bound to the object it holds; members are initialized in
    // the order they are declared.
    EffectReference secondReference{PendrelPlugin::create()};
    PendrelPlugin& second = *static_cast<PendrelPlugin*>(secondReference.get());
    bool innerDone = false;
    static inline InitDllPumps* running = nullptr;
};

TEST_P(InitDllPumps, AnotherEffectLoadsOnTheSameThreadMeanwhile) {
    ASSERT_EQ(second.init(GetModuleHandleW(nullptr), kContractVersion, host.as<RHost>()), 1);
    journal::setSetting("module.InitDll.pumpUntilEvent", pumpEnds.name());
    running = this;
    // A timer without a window posts to this thread's queue, so tick runs when a loop on this
    // thread dispatches it, here the one inside InitDll.
    ASSERT_NE(SetTimer(nullptr, 0, 1, &InitDllPumps::tick), 0u);
    {
        Watchdog dog(60000, "a load from inside a pumping InitDll");
        EXPECT_TRUE(load("normal"));
    }
    running = nullptr;
    EXPECT_TRUE(innerDone);
    EXPECT_EQ(inside(effect()).statusText(), "Fixture normal plugin loaded!");
    ASSERT_NE(inside(second).plugin(), nullptr) << inside(second).statusText();
    EXPECT_EQ(inside(second).statusText(),
              std::string("Fixture ") + GetParam().inner + " plugin loaded!");
    // Exactly one pump: the outer InitDll ran its loop and the inner one did not.
    EXPECT_EQ(journal::countOf("hook.pump call=module.InitDll"), 1) << journal::dump();
    // The face() in the list is still the fixture's method, as the loop variable comes into scope
    // only in the body, where it hides that method.
    for (RAudioEffect* face : {face(), secondReference.get()}) {
        float left[16];
        float right[16];
        float outLeft[16] = {};
        float outRight[16] = {};
        for (int i = 0; i < 16; ++i) {
            left[i] = 0.25f;
            right[i] = -0.5f;
        }
        float* inputs[2] = {left, right};
        float* outputs[2] = {outLeft, outRight};
        face->processAudio(inputs, outputs, 16);
        EXPECT_EQ(outLeft[15], 0.25f);
        EXPECT_EQ(outRight[15], -0.5f);
    }
    // An effect with nothing loaded passes audio through too, so the samples alone prove little.
    // Two process calls of 16 samples show that the blocks reached plug-ins.
    EXPECT_GE(journal::countOf("processor.process samples=16"), 2);
}

INSTANTIATE_TEST_SUITE_P(Modules, InitDllPumps,
                         testing::Values(NestedLoad{"normal"}, NestedLoad{"single_object"}),
                         [](const testing::TestParamInfo<NestedLoad>& param) {
                             return std::string(param.param.inner);
                         });

} // namespace
