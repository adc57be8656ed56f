// The process-wide module table: instances of one module file share one
// LoadLibrary and one InitDll, the last one out ends it, and a module whose
// components must never be discarded stays mapped.
#include "loaded_fixture.h"
#include "watchdog.h"

#include "vst3/module/module_cache.h"

#include <memory>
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

} // namespace
