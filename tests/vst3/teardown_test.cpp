// The teardown of a loaded VST3Plugin and unloadPlugin: the fixed order in
// which the plug-in is let go, and which references are given back at each
// step (read from the fixture's counters while the teardown is held inside a
// call).
#include "loaded_fixture.h"

#include <pluginterfaces/gui/iplugview.h>

#include <memory>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace pendrel::test;
using pendrel::VST3Plugin;

std::unique_ptr<VST3Plugin> loaded(const char* name) {
    journal::clear();
    journal::resetCounters();
    auto plugin = std::make_unique<VST3Plugin>();
    static RecordingStatus status; // outlives the records that report to it
    if (!plugin->loadModule(fixture(name).c_str(), nullptr, status)) {
        ADD_FAILURE() << name << " did not load\n" << journal::dump();
        return nullptr;
    }
    return plugin;
}

// The teardown on a thread of its own, so the test can hold it inside a call;
// the record is handed to that thread first.
template <class Check> void tearDownWhile(std::unique_ptr<VST3Plugin> plugin, Check check) {
    std::thread teardown([&plugin] {
        plugin->pluginThread().moveTo(GetCurrentThreadId());
        plugin.reset();
    });
    check();
    teardown.join();
}

TEST(Teardown, TwoObjectPluginIsLetGoInItsFixedOrder) {
    auto plugin = loaded("normal");
    ASSERT_TRUE(plugin);
    const std::wstring path = fixture("normal");
    journal::clear();
    plugin.reset();
    EXPECT_EQ(callsWithoutQueries(), (std::vector<std::string>{
                                         "component.disconnect other=controller result=ok",
                                         "controller.disconnect other=component result=ok",
                                         "controller.setComponentHandler handler=0x0 result=ok",
                                         "controller.terminate result=ok",
                                         "controller.destroy",
                                         "component.terminate result=ok",
                                         "component.destroy",
                                         "factory.destroy",
                                         "module.ExitDll",
                                         "module.unload name=normal",
                                     }));
    EXPECT_FALSE(moduleMapped(path));
    EXPECT_EQ(journal::counter("objects"), 0);
    EXPECT_EQ(journal::counter("references"), 0);
}

// Which references are still ours at each step: both connection points go
// before anything is terminated, the processor before the controller is
// terminated, the controller is gone before the component is terminated,
// everything before ExitDll.
TEST(Teardown, TwoObjectPluginGivesBackEachReferenceAtItsStep) {
    auto plugin = loaded("normal");
    ASSERT_TRUE(plugin);
    PauseInside atHandlerCleared("controller.setComponentHandler");
    PauseInside atControllerTerminate("controller.terminate");
    PauseInside atComponentTerminate("component.terminate");
    PauseInside atExitDll("module.ExitDll");
    tearDownWhile(std::move(plugin), [&] {
        const Snapshot handler = atHandlerCleared.take();
        ASSERT_TRUE(handler.reached);
        // Disconnected and both points given back: neither side holds its
        // peer; we still hold the component, its processor face and the
        // controller.
        EXPECT_EQ(handler.componentReferences, 2);
        EXPECT_EQ(handler.controllerReferences, 1);

        const Snapshot controller = atControllerTerminate.take();
        ASSERT_TRUE(controller.reached);
        EXPECT_EQ(controller.componentReferences, 1); // processor released
        EXPECT_EQ(controller.controllerReferences, 1);
        EXPECT_EQ(controller.componentObjects, 1);

        const Snapshot component = atComponentTerminate.take();
        ASSERT_TRUE(component.reached);
        EXPECT_EQ(component.controllerObjects, 0);
        EXPECT_EQ(component.controllerReferences, 0);
        EXPECT_EQ(component.componentReferences, 1);
        EXPECT_EQ(component.factoryObjects, 1);

        const Snapshot exitDll = atExitDll.take();
        ASSERT_TRUE(exitDll.reached);
        EXPECT_EQ(exitDll.objects, 0);
        EXPECT_EQ(exitDll.references, 0);
    });
    EXPECT_EQ(journal::countOf("hook.wait"), 4) << journal::dump();
}

// One object that is component, controller and processor: disconnected from
// itself, terminated once, and all five of our references on it given back.
// One object as component and controller was never connected to itself, so
// it is not disconnected either.
TEST(Teardown, SingleObjectIsNotDisconnectedFromItselfAndTerminatedOnce) {
    auto plugin = loaded("single_object");
    ASSERT_TRUE(plugin);
    const std::wstring path = fixture("single_object");
    journal::clear();
    PauseInside atTerminate("component.terminate");
    PauseInside atExitDll("module.ExitDll");
    tearDownWhile(std::move(plugin), [&] {
        const Snapshot terminate = atTerminate.take();
        ASSERT_TRUE(terminate.reached);
        // The processor and the controller are given back (references on
        // the same object); the component's remains until it is terminated.
        EXPECT_EQ(terminate.singleReferences, 1);
        const Snapshot exitDll = atExitDll.take();
        ASSERT_TRUE(exitDll.reached);
        EXPECT_EQ(exitDll.objects, 0);
        EXPECT_EQ(exitDll.references, 0);
    });
    const std::vector<std::string> calls = callsWithoutQueries();
    EXPECT_TRUE(inOrder(calls, {"controller.setComponentHandler handler=0x0", "component.terminate",
                                "component.destroy", "factory.destroy", "module.ExitDll",
                                "module.unload"}));
    EXPECT_EQ(journal::countOf("component.disconnect"), 0);
    EXPECT_EQ(journal::countOf("component.terminate"), 1);
    EXPECT_EQ(journal::countOf("controller.terminate"), 0);
    EXPECT_FALSE(moduleMapped(path));
    EXPECT_EQ(journal::counter("references"), 0);
}

// A lone connection point is not disconnected, but its reference goes too.
TEST(Teardown, LoneConnectionPointIsReleasedWithoutDisconnect) {
    for (const char* name : {"connection_component_only", "connection_controller_only"}) {
        SCOPED_TRACE(name);
        auto plugin = loaded(name);
        ASSERT_TRUE(plugin);
        PauseInside atExitDll("module.ExitDll");
        tearDownWhile(std::move(plugin), [&] {
            const Snapshot exitDll = atExitDll.take();
            ASSERT_TRUE(exitDll.reached);
            EXPECT_EQ(exitDll.objects, 0);
            EXPECT_EQ(exitDll.references, 0);
        });
        EXPECT_EQ(journal::countOf("component.disconnect"), 0);
        EXPECT_EQ(journal::countOf("controller.disconnect"), 0);
    }
}

// A teardown on a record that never loaded, or whose load failed, calls nothing.
TEST(Teardown, RecordWithoutModuleTouchesNothing) {
    journal::clear();
    { VST3Plugin neverLoaded; }
    EXPECT_TRUE(journal::lines().empty());
}

// unloadPlugin switches processing off, then the component, then tears down.
TEST(UnloadPlugin, DeactivatesThenTearsDownAndClearsThePointer) {
    auto owned = loaded("normal");
    ASSERT_TRUE(owned);
    VST3Plugin* plugin = owned.release();
    plugin->activate();
    journal::clear();
    pendrel::unloadPlugin(plugin);
    EXPECT_EQ(plugin, nullptr);
    EXPECT_TRUE(
        inOrder(callsWithoutQueries(),
                {"processor.setProcessing state=0", "component.setActive state=0",
                 "component.disconnect other=controller", "controller.terminate",
                 "component.terminate", "factory.destroy", "module.ExitDll", "module.unload"}));
    EXPECT_EQ(journal::counter("references"), 0);

    VST3Plugin* none = nullptr;
    pendrel::unloadPlugin(none); // nothing loaded: nothing to do
    EXPECT_EQ(none, nullptr);
}

// A view whose attached() failed is not removed, but it goes before the module.
TEST(Teardown, LeftOverUnattachedViewIsReleasedBeforeTheModule) {
    auto plugin = loaded("normal");
    ASSERT_TRUE(plugin);
    inside(*plugin).view() = Steinberg::owned(inside(*plugin).controller()->createView("editor"));
    ASSERT_TRUE(inside(*plugin).view());
    inside(*plugin).viewAttached() = false;
    journal::clear();
    plugin.reset();
    EXPECT_EQ(journal::countOf("view.removed"), 0);
    EXPECT_TRUE(inOrder(journal::lines(), {"view.destroy", "factory.destroy", "module.ExitDll"}));
    EXPECT_EQ(journal::counter("objects"), 0);
    EXPECT_EQ(journal::counter("references"), 0);
}

// A crash on the way out: in the teardown's own calls, a release, or the
// module's end. The record is left behind, not freed: the host context it
// holds is what the plug-in may still call (from a timer of its own here),
// and it answers, refusing. Nothing else reaches the plug-in after the crash,
// its module stays mapped, and another plug-in loads and runs.
struct TeardownCrash {
    const char* site;
    // An object of the plug-in had not let go of its host context when the
    // crash came (its terminate had not returned).
    bool contextKept;
};

std::ostream& operator<<(std::ostream& out, const TeardownCrash& c) {
    return out << c.site;
}

class CrashOnTheWayOut : public testing::TestWithParam<TeardownCrash> {
protected:
    void TearDown() override {
        journal::clearSettings();
        if (later != nullptr) {
            CloseHandle(later);
        }
    }
    HANDLE later = nullptr;
};

TEST_P(CrashOnTheWayOut, LeavesTheRecordBehindAndTheModuleMapped) {
    const TeardownCrash c = GetParam();
    const std::wstring path = fixture("normal");
    const std::string laterName = "pendrel.teardown.later." + std::to_string(GetCurrentProcessId());
    later = CreateEventA(nullptr, TRUE, FALSE, laterName.c_str());
    journal::setSetting("later.event", laterName);
    auto plugin = loaded("normal");
    ASSERT_TRUE(plugin);
    Steinberg::Vst::IComponentHandler* context = &inside(*plugin).hostContext();
    ASSERT_EQ(context->performEdit(100, 0.5), Steinberg::kResultOk);

    journal::setSetting("fault.kind", "access violation");
    journal::setSetting("fault.site", c.site);
    VST3Plugin* record = plugin.release();
    EXPECT_TRUE(pendrel::unloadPlugin(record));
    EXPECT_EQ(record, nullptr);
    const int crash = journal::indexOf(c.site);
    ASSERT_GE(crash, 0) << journal::dump();
    const std::vector<std::string> after = callsWithoutQueries(crash + 1);
    EXPECT_EQ(after, std::vector<std::string>{}) << "called after the crash";
    EXPECT_TRUE(moduleMapped(path));

    // In live memory, switched off.
    EXPECT_EQ(context->performEdit(100, 0.25), Steinberg::kResultFalse);
    EXPECT_EQ(context->restartComponent(Steinberg::Vst::kLatencyChanged), Steinberg::kResultFalse);
    if (c.contextKept) {
        SetEvent(later);
        ASSERT_TRUE(pumpUntil([] { return journal::countOf("later.getName") > 0; }))
            << journal::dump();
        EXPECT_EQ(lastLine("later.performEdit"), "later.performEdit result=false");
        EXPECT_EQ(lastLine("later.getName"), "later.getName name=Pendrel Plugin result=ok");
    }

    journal::clearSettings();
    RecordingStatus status;
    auto other = readyFixture("single_object", status);
    ASSERT_TRUE(other);
    StereoBlock block(64);
    block.run(*other);
    EXPECT_EQ(block.outL, block.inL);
}

INSTANTIATE_TEST_SUITE_P(Sites, CrashOnTheWayOut,
                         testing::Values(TeardownCrash{"controller.terminate", true},
                                         // The component was not terminated yet.
                                         TeardownCrash{"controller.destroy", true},
                                         TeardownCrash{"component.terminate", true},
                                         TeardownCrash{"component.destroy", false},
                                         TeardownCrash{"factory.destroy", false},
                                         TeardownCrash{"module.ExitDll", false},
                                         TeardownCrash{"module.unload", false}),
                         [](const testing::TestParamInfo<TeardownCrash>& param) {
                             std::string name = param.param.site;
                             for (char& ch : name) {
                                 ch = ch == '.' ? '_' : ch;
                             }
                             return name;
                         });

} // namespace
