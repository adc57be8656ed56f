// The effect driven the way a real host drives it, from several threads at once:
// a project restored on a loader thread while the window thread works on the
// panel, loads that take long while audio runs, host handlers that wait for the
// audio thread, the last release with the panel open or inside a plug-in's own
// message loop. Real threads, real windows, the fixture plug-ins; every test
// that could hang runs under a watchdog.
#include "lock_waiter.h"
#include "loading_effect.h"
#include "thread_helpers.h"
#include "test_window.h"
#include "watchdog.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <functional>
#include <ostream>
#include <cwchar>
#include <string>
#include <vector>

namespace {

using namespace pendrel;
using namespace pendrel::test;
constexpr DWORD kBoundMs = 60000;

// Sets `event` once some thread waits for the effect's state lock.
void releaseWhenWaitedFor(const PendrelPlugin& effect, const NamedEvent& event) {
    for (int polls = 0; polls < 30000 && inside(effect).stateLock().waiters() == 0; ++polls) {
        Sleep(1);
    }
    event.set();
}

using Threads = PanelEffect;

// A loader thread restores a project right after init, while the panel is open
// and the window thread, which has not pumped yet, reconfigures the effect:
// the restore waits for the window thread, whose first entry runs it there
// before its own work. So the settings land on the restored plug-in, and its
// editor is embedded by the window thread.
TEST_F(Threads, RestoreOnALoaderThreadWhileTheWindowThreadReconfigures) {
    openPanel();
    const Bytes chunk = chunkFor("normal");
    Watchdog dog(kBoundMs, "a restore on a loader thread with the panel open");

    Worker loader([&] { restore(chunk); });
    ASSERT_TRUE(workWaits(effect()));
    face()->suspend();
    face()->resume();
    face()->setSampleRate(48000.0f);
    face()->setBlockSize(256);
    loader.join();

    ASSERT_NE(loaded(), nullptr) << journal::dump();
    EXPECT_TRUE(inside(*loaded()).viewAttached());
    EXPECT_LT(journal::indexOf("component.setState"), journal::indexOf(kDeactivate))
        << "the settings came before the restore they were made after";
    EXPECT_TRUE(loaded()->isActive());
    EXPECT_EQ(inside(*loaded()).blockSize(), 256);
    EXPECT_EQ(inside(*loaded()).sampleRate(), 48000.0f);
    const HWND editor = GetWindow(inside(effect()).containerWindow(), GW_CHILD);
    ASSERT_NE(editor, nullptr);
    EXPECT_EQ(GetWindowThreadProcessId(editor, nullptr), GetCurrentThreadId())
        << "the editor's window belongs to another thread";
    for (const journal::Entry& entry : journal::entries()) {
        EXPECT_EQ(entry.thread, GetCurrentThreadId()) << entry.line << " ran on another thread";
    }
    EXPECT_EQ(host.editorHost().lastWidth(), 640);
    EXPECT_EQ(host.editorHost().lastHeight(), 480 + 43);
}

// A restore blocked inside the plug-in's setState on one thread while the
// window thread loads another plug-in: the load waits for the restore, and the
// restored plug-in's module goes only after its setState returned.
TEST_F(Threads, ALoadWaitsForARestoreThatIsStillInThePlugin) {
    ASSERT_TRUE(withoutALoop()); // the restore runs on its own thread
    ASSERT_TRUE(load("normal"));
    journal::clear();
    NamedEvent entered("threads-setstate-entered");
    NamedEvent goOn("threads-setstate-go-on");
    journal::setSetting("component.setState.enteredEvent", entered.name());
    journal::setSetting("component.setState.waitEvent", goOn.name());
    const Bytes chunk = chunkFor("normal", 0.75);
    Watchdog dog(kBoundMs, "a load during a restore");

    Worker restorer([&] { restore(chunk); });
    restorer.onExit = [&] { goOn.set(); };
    ASSERT_TRUE(entered.wait()) << journal::dump();
    Worker letGo([&] { releaseWhenWaitedFor(effect(), goOn); });

    EXPECT_TRUE(load("single_object")) << journal::dump();
    restorer.join();

    const int restored = journal::indexOf("hook.wait call=component.setState");
    const int freed = journal::indexOf("module.unload name=normal");
    ASSERT_GE(restored, 0) << journal::dump();
    EXPECT_GT(freed, restored) << "the module went while its setState still ran";
    EXPECT_STREQ(loaded()->name(), "Fixture single_object");
}

// A plug-in whose initialize takes long (a licence check) is loaded while the
// audio thread runs 64-sample blocks through the plug-in already loaded: no
// block waits for it, and they all go through the old plug-in.
TEST_F(Threads, NoBlockWaitsForALoad) {
    ASSERT_TRUE(withoutALoop()); // the load runs on its own thread
    ASSERT_TRUE(load("normal"));
    journal::clear();
    NamedEvent entered("threads-audio-entered");
    NamedEvent goOn("threads-audio-go-on");
    journal::setSetting("component.initialize.enteredEvent", entered.name());
    journal::setSetting("component.initialize.waitEvent", goOn.name());
    nameModule("normal");
    Watchdog dog(kBoundMs, "blocks during a load");

    Worker loader([&] { effect().loadPlugin(false); });
    loader.onExit = [&] { goOn.set(); };
    ASSERT_TRUE(entered.wait()) << journal::dump();

    std::vector<float> left(64, 0.5f), right(64, -0.5f);
    float* channels[2] = {left.data(), right.data()};
    LARGE_INTEGER frequency, before, after;
    QueryPerformanceFrequency(&frequency);
    double longestMs = 0;
    constexpr int kBlocks = 200;
    for (int block = 0; block < kBlocks; ++block) {
        QueryPerformanceCounter(&before);
        face()->processAudio(channels, channels, 64);
        QueryPerformanceCounter(&after);
        longestMs =
            std::max(longestMs, 1000.0 * static_cast<double>(after.QuadPart - before.QuadPart) /
                                    static_cast<double>(frequency.QuadPart));
    }
    EXPECT_FALSE(loader.done()) << "the load ended before the blocks did: nothing was shown";
    goOn.set();
    loader.join();

    // A generous bound, not a timing goal (the benchmark prints the figure).
    EXPECT_LT(longestMs, 100.0);
    EXPECT_EQ(journal::countOf("processor.process samples=64 "), kBlocks) << journal::dump();
    EXPECT_EQ(journal::counter("objects.component"), 1);
}

// A host whose notifyChanged handler waits for its audio callback to finish a
// block: the load completes, because no host call is made while the audio
// thread has to wait for us.
TEST_F(Threads, AHostThatWaitsForAudioInItsCallbackDoesNotHangALoad) {
    std::atomic<int> blocks{0};
    std::atomic<bool> stop{false};
    std::atomic<bool> starved{false};
    Worker audio([&] {
        std::vector<float> left(64), right(64);
        float* channels[2] = {left.data(), right.data()};
        while (!stop.load()) {
            face()->processAudio(channels, channels, 64);
            blocks.fetch_add(1);
        }
    });
    audio.onExit = [&] { stop = true; };
    host.editorHost().onNotifyChanged([&] {
        const int seen = blocks.load();
        for (int polls = 0; polls < 10000 && blocks.load() <= seen; ++polls) {
            Sleep(1);
        }
        if (blocks.load() <= seen) {
            starved = true;
        }
    });
    Watchdog dog(kBoundMs, "a load with a host that waits for audio in notifyChanged");

    EXPECT_TRUE(load("normal")) << journal::dump();
    EXPECT_FALSE(starved) << "the audio thread stood still during the host's callback";
    stop = true;
    audio.join();
    host.editorHost().onNotifyChanged(nullptr);
    EXPECT_GE(host.calls("editorHost.notifyChanged").size(), 1u);
}

// The host's last release without closeEditor: the panel's work is done then
// (listener cleared, each control released, view removed, container gone), so
// a click the host still delivers cannot reach the freed effect.
TEST_F(Threads, LastReleaseWithThePanelOpenTakesThePanelDown) {
    ASSERT_TRUE(load("normal"));
    openPanel();
    const HWND container = inside(effect()).containerWindow();
    ASSERT_TRUE(inside(*loaded()).viewAttached());
    FakeControl* button = host.editorHost().button(0);
    ASSERT_NE(button, nullptr);
    ASSERT_NE(button->listener(), nullptr);

    EXPECT_EQ(reference.release(), 0);

    EXPECT_EQ(button->listener(), nullptr) << "the button still points at the freed effect";
    for (FakeControl* control : host.editorHost().controls()) {
        EXPECT_EQ(control->held(), 0) << control->name();
    }
    EXPECT_EQ(host.problems(), std::vector<std::string>{});
    EXPECT_FALSE(IsWindow(container));
    EXPECT_LT(journal::indexOf("view.removed"), journal::indexOf("component.terminate"));
    EXPECT_EQ(journal::counter("objects"), 0) << journal::dump();
}

// ---- the host releases the effect inside a plug-in's own message loop

struct NestedRequest {
    const char* name;
    std::function<void(PendrelPlugin&, RAudioEffect&)> ask; // made inside the plug-in's loop
    const char* secondModule; // the module loaded by the second request (null: none)
    const char* applied;      // a journal line the second request leaves (state applied)
};

void PrintTo(const NestedRequest& request, std::ostream* os) {
    *os << request.name;
}

class NestedLoop : public LoadingEffect, public testing::WithParamInterface<NestedRequest> {};

TEST_P(NestedLoop, ReleaseInsideItEndsTheEffectOnlyAfterTheSecondRequestRan) {
    NamedEvent loopEnds("threads-nested-loop");
    journal::setSetting("component.initialize.pumpUntilEvent", loopEnds.name());
    RAudioEffect* effectFace = face();
    PendrelPlugin& record = effect();
    MessageTarget inside([&] {
        GetParam().ask(record, *effectFace);
        EXPECT_GT(reference.release(), 0) << "the effect went while its load still ran";
        loopEnds.set();
    });
    inside.post();
    Watchdog dog(kBoundMs, "a release inside a plug-in's message loop");

    const Bytes first = chunkFor("normal");
    effectFace->setStateChunk(first.data(), static_cast<int>(first.size()));

    EXPECT_EQ(inside.runs, 1);
    EXPECT_EQ(journal::indexOf("hook.pump call=component.initialize event=" + loopEnds.name() +
                               " result=signaled"),
              journal::indexOf("hook.pump"))
        << journal::dump();
    const int firstActive = journal::indexOf(kActivate);
    ASSERT_GE(firstActive, 0) << journal::dump();
    if (GetParam().secondModule != nullptr) {
        EXPECT_GT(journal::indexOf(std::string("module.load name=") + GetParam().secondModule),
                  firstActive)
            << journal::dump();
    }
    EXPECT_GE(journal::indexOf(GetParam().applied, firstActive + 1), 0) << journal::dump();
    // The effect is gone with everything it loaded.
    EXPECT_EQ(journal::counter("objects"), 0) << journal::dump();
    EXPECT_EQ(journal::countOf("component.initialize"), journal::countOf("component.terminate"));
}

INSTANTIATE_TEST_SUITE_P(
    SecondRequest, NestedLoop,
    testing::Values(NestedRequest{"restore",
                                  [](PendrelPlugin&, RAudioEffect& face) {
                                      const Bytes again = chunkFor("normal", 0.75);
                                      face.setStateChunk(again.data(),
                                                         static_cast<int>(again.size()));
                                  },
                                  nullptr, "component.setState bytes=16 gain=0.75"},
                    NestedRequest{
                        "load",
                        [](PendrelPlugin& effect, RAudioEffect&) {
                            const std::wstring path = pendrel_test::fixturePath("single_object");
                            std::wmemset(inside(effect).modulePath(), 0, kModulePathUnits);
                            std::wmemcpy(inside(effect).modulePath(), path.c_str(), path.size());
                            effect.loadPlugin(true);
                        },
                        "single_object", "component.initialize"}),
    [](const testing::TestParamInfo<NestedRequest>& test) { return std::string(test.param.name); });

} // namespace
