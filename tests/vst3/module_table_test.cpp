// The process-wide module table: instances of one module file share one
// LoadLibrary and one InitDll, the last one out ends it, and a module whose
// components must never be discarded stays mapped. The module's own code
// (DllMain, InitDll, ExitDll) runs under the fault guard, and with no lock of
// the table held: it may run a message loop in which another load comes.
#include "loaded_fixture.h"
#include "watchdog.h"

#include "vst3/module/module_cache.h"

#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace pendrel::test;
using pendrel::VST3Plugin;

std::unique_ptr<VST3Plugin> load(const char* name) {
    auto plugin = std::make_unique<VST3Plugin>();
    static RecordingStatus status; // outlives the records that report to it
    if (!plugin->loadModule(fixture(name).c_str(), status)) {
        ADD_FAILURE() << name << " did not load\n" << journal::dump();
        return nullptr;
    }
    return plugin;
}

TEST(ModuleTable, TwoInstancesShareOneInitDllAndTheLastEndsIt) {
    const std::wstring path = fixture("normal");
    ASSERT_FALSE(moduleMapped(path));
    journal::clear();
    auto first = load("normal");
    auto second = load("normal");
    ASSERT_TRUE(first && second);
    EXPECT_EQ(inside(*first).module().get(), inside(*second).module().get());
    EXPECT_EQ(pendrel::moduleUsers(inside(*first).module().get()), 2);
    EXPECT_EQ(journal::countOf("module.load"), 1);
    EXPECT_EQ(journal::countOf("module.InitDll"), 1);

    first.reset();
    EXPECT_EQ(journal::countOf("module.ExitDll"), 0) << journal::dump();
    EXPECT_TRUE(moduleMapped(path));
    // The survivor still works.
    second->setupProcessing(64, 44100.0f);
    second->activate();
    StereoBlock block(64);
    block.run(*second);
    EXPECT_EQ(block.outL, block.inL);

    second.reset();
    EXPECT_EQ(journal::countOf("module.ExitDll"), 1);
    EXPECT_FALSE(moduleMapped(path));
    EXPECT_TRUE(inOrder(journal::lines(), {"module.InitDll", "module.ExitDll", "module.unload"}));
}

// Instances load on different threads: still one InitDll, both usable.
TEST(ModuleTable, LoadsOnTwoThreadsStartTheModuleOnce) {
    journal::clear();
    std::unique_ptr<VST3Plugin> made[2];
    pendrel::test::Watchdog dog(60000, "loads of one module on two threads");
    std::thread a([&] { made[0] = load("normal"); });
    std::thread b([&] { made[1] = load("normal"); });
    a.join();
    b.join();
    ASSERT_TRUE(made[0] && made[1]);
    EXPECT_EQ(journal::countOf("module.InitDll"), 1);
    // Both are torn down here: on this thread from now on.
    for (auto& plugin : made) {
        plugin->pluginThread().moveTo(GetCurrentThreadId());
    }
    made[0].reset();
    made[1].reset();
    EXPECT_EQ(journal::countOf("module.ExitDll"), 1);
    EXPECT_FALSE(moduleMapped(fixture("normal")));
}

// Its worker thread runs the module's code forever: unmapping it would crash
// the process. It is never ended, so a later load shares it as it is.
TEST(ModuleTable, NonDiscardableModuleStaysLoadedAndWorksAgain) {
    const std::wstring path = fixture("non_discardable_thread");
    journal::clear();
    auto plugin = load("non_discardable_thread");
    ASSERT_TRUE(plugin);
    plugin.reset();
    EXPECT_TRUE(moduleMapped(path));
    EXPECT_EQ(journal::countOf("module.ExitDll"), 0);
    EXPECT_EQ(journal::countOf("module.unload"), 0);

    plugin = load("non_discardable_thread");
    ASSERT_TRUE(plugin);
    EXPECT_EQ(journal::countOf("module.InitDll"), 1);
    plugin->setupProcessing(128, 44100.0f);
    plugin->activate();
    for (int i = 0; i < 8; ++i) {
        StereoBlock block(128);
        block.run(*plugin);
        EXPECT_EQ(block.outR, block.inR);
    }
    plugin.reset();
    EXPECT_TRUE(moduleMapped(path));
    EXPECT_EQ(journal::countOf("module.ExitDll"), 0);
}

constexpr char kCrashedText[] = "error: The plugin crashed and was switched off!";

// A fault in the module's own start or end, DllMain's (the fixture's
// module.load and module.unload lines run there) or its entry points'. A
// crash while loading fails the load with the crash text; a throw is a
// refusal, with the text of that refusal. A crash on the way out leaves the
// module mapped for good (and the record behind), and later loads of it are
// refused; a throw there ends the module as usual.
struct EntryFault {
    const char* site;
    const char* kind;
    const char* loadText; // what a load says; null when it loads
    bool keptAfterUnload; // the module of a failed unload stays, never used again
};

std::ostream& operator<<(std::ostream& out, const EntryFault& c) {
    return out << c.site << " / " << c.kind;
}

class ModuleEntryFault : public testing::TestWithParam<EntryFault> {
protected:
    void TearDown() override { journal::clearSettings(); }
};

TEST_P(ModuleEntryFault, TheHostLivesAndTheLoadOrUnloadFailsAsUsual) {
    const EntryFault c = GetParam();
    const std::wstring path = fixture("normal");
    journal::clear();
    const bool atLoad = c.loadText != nullptr;
    auto arm = [&] {
        journal::setSetting("fault.kind", c.kind);
        journal::setSetting("fault.site", c.site);
    };
    if (atLoad) {
        arm();
    }
    RecordingStatus status;
    auto plugin = std::make_unique<VST3Plugin>();
    const bool made = plugin->loadModule(path.c_str(), status);
    if (atLoad) {
        ASSERT_GE(journal::indexOf(c.site), 0) << journal::dump();
        EXPECT_FALSE(made);
        EXPECT_EQ(status.shown, std::vector<std::string>{c.loadText});
        return;
    }
    ASSERT_TRUE(made) << journal::dump();
    arm();
    VST3Plugin* record = plugin.release();
    EXPECT_EQ(pendrel::unloadPlugin(record), c.keptAfterUnload);
    ASSERT_GE(journal::indexOf(c.site), 0) << journal::dump();
    if (c.keptAfterUnload) {
        // (After a throw the module may stay too: a C++ runtime linked into
        // it may pin it as it throws.)
        EXPECT_TRUE(moduleMapped(path));
    }
    journal::clearSettings();

    RecordingStatus again;
    plugin = std::make_unique<VST3Plugin>();
    if (c.keptAfterUnload) {
        EXPECT_FALSE(plugin->loadModule(path.c_str(), again));
        EXPECT_EQ(again.shown, std::vector<std::string>{kCrashedText});
    } else {
        EXPECT_TRUE(plugin->loadModule(path.c_str(), again)) << journal::dump();
    }
}

INSTANTIATE_TEST_SUITE_P(
    Sites, ModuleEntryFault,
    testing::Values(EntryFault{"module.load", "access violation", kCrashedText, false},
                    EntryFault{"module.load", "exception", "error: Selected file is not a dll!",
                               false},
                    EntryFault{"module.InitDll", "access violation", kCrashedText, false},
                    EntryFault{"module.InitDll", "exception",
                               "error: Selected file is not a VST3 plugin!", false},
                    EntryFault{"module.ExitDll", "access violation", nullptr, true},
                    EntryFault{"module.ExitDll", "exception", nullptr, false},
                    EntryFault{"module.unload", "access violation", nullptr, true},
                    EntryFault{"module.unload", "exception", nullptr, false}),
    [](const testing::TestParamInfo<EntryFault>& param) {
        std::string name = std::string(param.param.site) + "_" + param.param.kind;
        for (char& ch : name) {
            ch = (ch == '.' || ch == ' ') ? '_' : ch;
        }
        return name;
    });

// Runs `action` once from this thread's message loop: a timer message of its
// own, the kind a plug-in's message loop dispatches.
class FromMessageLoop {
public:
    explicit FromMessageLoop(std::function<void()> run) : action(std::move(run)) {
        current = this;
        timer = SetTimer(nullptr, 0, 1, &FromMessageLoop::tick);
    }
    ~FromMessageLoop() {
        if (timer != 0) {
            KillTimer(nullptr, timer);
        }
        current = nullptr;
    }
    FromMessageLoop(const FromMessageLoop&) = delete;
    FromMessageLoop& operator=(const FromMessageLoop&) = delete;
    bool ran = false;

private:
    static void CALLBACK tick(HWND, UINT, UINT_PTR, DWORD) {
        FromMessageLoop* self = current;
        if (self == nullptr || self->ran) {
            return;
        }
        KillTimer(nullptr, self->timer);
        self->timer = 0;
        self->ran = true;
        self->action();
    }
    static inline FromMessageLoop* current = nullptr;
    std::function<void()> action;
    UINT_PTR timer = 0;
};

// An InitDll that runs a message loop (a licence dialog) in which another
// instance loads on the same thread, of the same module or of another: no
// deadlock, and both end loaded and working; the same module is started once.
TEST(ModuleTable, LoadFromInsideAnInitDllThatPumpsOnTheSameThread) {
    for (const char* inner : {"normal", "single_object"}) {
        SCOPED_TRACE(inner);
        journal::clear();
        const std::string done =
            "pendrel.table.pump." + std::to_string(GetCurrentProcessId()) + "." + inner;
        HANDLE pumpEnds = CreateEventA(nullptr, TRUE, FALSE, done.c_str());
        journal::setSetting("module.InitDll.pumpUntilEvent", done);
        std::unique_ptr<VST3Plugin> nested;
        FromMessageLoop during([&] {
            // Only the outer InitDll pumps.
            journal::clearSetting("module.InitDll.pumpUntilEvent");
            nested = load(inner);
            SetEvent(pumpEnds);
        });
        std::unique_ptr<VST3Plugin> outer;
        {
            pendrel::test::Watchdog dog(60000, "a load from inside a pumping InitDll");
            outer = load("normal");
        }
        CloseHandle(pumpEnds);
        journal::clearSettings();
        EXPECT_TRUE(during.ran);
        ASSERT_TRUE(outer && nested) << journal::dump();
        EXPECT_EQ(lastLine("hook.pump"),
                  "hook.pump call=module.InitDll event=" + done + " result=signaled");
        const bool same = std::string(inner) == "normal";
        EXPECT_EQ(journal::countOf("module.InitDll"), same ? 1 : 2);
        if (same) {
            EXPECT_EQ(inside(*outer).module().get(), inside(*nested).module().get());
            EXPECT_EQ(pendrel::moduleUsers(inside(*outer).module().get()), 2);
        }
        for (VST3Plugin* plugin : {outer.get(), nested.get()}) {
            plugin->setupProcessing(64, 44100.0f);
            plugin->activate();
            StereoBlock block(64);
            block.run(*plugin);
            EXPECT_EQ(block.outL, block.inL);
        }
        nested.reset();
        outer.reset();
        EXPECT_FALSE(moduleMapped(fixture("normal")));
        EXPECT_FALSE(moduleMapped(fixture(inner)));
    }
}

// A module that takes its time to start (InitDll held) holds up another
// thread's load of the same file, which then shares that one start, and no
// load of another file.
TEST(ModuleTable, AStartUnderWayHoldsUpOnlyLoadsOfTheSameFile) {
    journal::clear();
    const std::string base = "pendrel.table.start." + std::to_string(GetCurrentProcessId());
    HANDLE entered = CreateEventA(nullptr, TRUE, FALSE, (base + ".entered").c_str());
    HANDLE goOn = CreateEventA(nullptr, TRUE, FALSE, (base + ".goOn").c_str());
    journal::setSetting("module.InitDll.enteredEvent", base + ".entered");
    journal::setSetting("module.InitDll.waitEvent", base + ".goOn");
    pendrel::test::Watchdog dog(60000, "loads beside a start under way");
    std::unique_ptr<VST3Plugin> starting, same, other;
    std::thread first([&] { starting = load("normal"); });
    ASSERT_EQ(WaitForSingleObject(entered, 30000), WAIT_OBJECT_0);
    // Only the first InitDll is held.
    journal::clearSetting("module.InitDll.enteredEvent");
    journal::clearSetting("module.InitDll.waitEvent");
    std::thread sameFile([&] { same = load("normal"); });
    std::thread otherFile([&] { other = load("single_object"); });
    otherFile.join(); // while the first start is still held
    EXPECT_TRUE(other) << journal::dump();
    EXPECT_FALSE(same);
    SetEvent(goOn);
    first.join();
    sameFile.join();
    CloseHandle(entered);
    CloseHandle(goOn);
    ASSERT_TRUE(starting && same);
    EXPECT_EQ(journal::countOf("module.InitDll"), 2); // normal once, single_object once
    EXPECT_EQ(inside(*starting).module().get(), inside(*same).module().get());
    for (auto* plugin : {&starting, &same, &other}) {
        (*plugin)->pluginThread().moveTo(GetCurrentThreadId());
        plugin->reset();
    }
    EXPECT_FALSE(moduleMapped(fixture("normal")));
}

} // namespace
