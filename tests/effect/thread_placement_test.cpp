// Where the effect's calls into the plug-in run, driven from the threads a real
// host uses: a loader thread that restores projects, an audio thread, a thread
// that closes the effect while the window thread (this test's thread, which
// called init) waits for it without pumping. Every call into a plug-in belongs
// on the window thread; no thread may wait, unbounded, for one that waits for
// it; nothing the host hands over is lost. Real threads and windows, the
// fixture plug-ins, the journal's record of the thread of every call.
#include "lock_waiter.h"
#include "loading_effect.h"
#include "test_window.h"
#include "thread_helpers.h"
#include "watchdog.h"

#include <algorithm>
#include <atomic>
#include <mutex>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace pendrel;
using namespace pendrel::test;

constexpr DWORD kBoundMs = 60000;
// What "returns promptly" means here: far below this, far above the wait for
// the window thread. A bound against a hang, not a timing goal.
constexpr double kPromptMs = 3000.0;

bool startsWithAny(const std::string& line, std::initializer_list<const char*> prefixes) {
    for (const char* prefix : prefixes) {
        if (line.rfind(prefix, 0) == 0) {
            return true;
        }
    }
    return false;
}

double millisecondsSince(ULONGLONG start) {
    return static_cast<double>(GetTickCount64() - start);
}

class ThreadPlacement : public PanelEffect {
protected:
    Bytes save() {
        void* data = nullptr;
        const int size = face()->getStateChunk(&data);
        const auto* bytes = static_cast<const unsigned char*>(data);
        return size > 0 && bytes != nullptr ? Bytes(bytes, bytes + size) : Bytes{};
    }
    // One block through the effect, the same constant on both channels.
    static std::vector<float> block(RAudioEffect& effect, float level) {
        std::vector<float> left(64, level), right(64, level), outLeft(64), outRight(64);
        float* in[2] = {left.data(), right.data()};
        float* out[2] = {outLeft.data(), outRight.data()};
        effect.processAudio(in, out, 64);
        return outLeft;
    }
};

// A restore on a loader thread, blocks on an audio thread, then settings, a
// save, shutdown and the last release on a third thread, with the window
// thread pumping as a host's does: every call into the plug-in (its module
// included) runs on the window thread; process runs where the host calls it.
TEST_F(ThreadPlacement, EveryCallIntoThePluginRunsOnTheWindowThread) {
    ASSERT_TRUE(runLoopOnce(effect()));
    const DWORD window = GetCurrentThreadId();
    Watchdog dog(kBoundMs, "calls from three threads with the window thread pumping");
    RAudioEffect* effectFace = face();

    // The host never renders on two threads at once: a block of its loader
    // thread waits for the audio thread's.
    std::mutex rendering;
    std::atomic<bool> stop{false};
    std::atomic<DWORD> audioThread{0};
    Worker audio([&] {
        audioThread = GetCurrentThreadId();
        while (!stop.load()) {
            std::lock_guard<std::mutex> hold(rendering);
            block(*effectFace, 0.25f);
        }
    });
    audio.onExit = [&] { stop = true; };

    DWORD loaderThread = 0;
    std::vector<float> renderedAfterRestore;
    const Bytes chunk = chunkFor("normal", 0.75);
    Worker loader([&] {
        loaderThread = GetCurrentThreadId();
        restore(chunk);
        // A host that restores and then renders on the same thread hears the
        // restored plug-in: the restore had finished when the call returned.
        std::lock_guard<std::mutex> hold(rendering);
        renderedAfterRestore = block(*effectFace, 0.5f);
    });
    ASSERT_TRUE(pumpUntil([&] { return loader.done(); }));
    loader.join();
    ASSERT_EQ(renderedAfterRestore.size(), 64u);
    EXPECT_FLOAT_EQ(renderedAfterRestore[0], 0.75f) << "gain 0.75 is a plain gain of 1.5";

    Bytes saved;
    Worker closer([&] {
        effectFace->setSampleRate(48000.0f);
        effectFace->setBlockSize(256);
        effectFace->suspend();
        effectFace->resume();
        saved = save();
        effectFace->shutdown();
        stop = true;
        audio.join();
        EXPECT_EQ(reference.release(), 0);
    });
    ASSERT_TRUE(pumpUntil([&] { return closer.done(); }));
    closer.join();

    EXPECT_GT(saved.size(), 1300u);
    EXPECT_GE(journal::indexOf(setupLine(256, "48000")), 0) << journal::dump();
    EXPECT_EQ(journal::counter("objects"), 0) << journal::dump();
    EXPECT_EQ(journal::countOf("module.unload name=normal"), 1) << journal::dump();
    int pluginCalls = 0;
    for (const journal::Entry& entry : journal::entries()) {
        if (entry.line.rfind("processor.process ", 0) == 0) {
            EXPECT_TRUE(entry.thread == audioThread || entry.thread == loaderThread ||
                        entry.thread == window)
                << entry.line;
        } else if (entry.line.rfind("processor.setProcessing", 0) == 0) {
            continue; // hosts switch processing from either thread
        } else if (startsWithAny(entry.line, {"module.", "factory.", "component.", "controller.",
                                              "processor.", "view."})) {
            ++pluginCalls;
            EXPECT_EQ(entry.thread, window) << entry.line << " ran on another thread";
        }
    }
    EXPECT_GT(pluginCalls, 20) << journal::dump();
}

// A loader thread restores a project right after init, while the window
// thread has dispatched nothing of ours yet (its first timer message comes
// 33 ms after init at the earliest, much later while the host is busy opening
// the project): the restore waits for the window thread like any hand-over,
// and once that pumps, the whole load runs there.
TEST_F(ThreadPlacement, ARestoreRightAfterInitWaitsForTheWindowThreadAndRunsThere) {
    ASSERT_FALSE(inside(effect()).windowThread().hasDispatched());
    Watchdog dog(kBoundMs, "a restore right after init");
    const Bytes chunk = chunkFor("normal", 0.75);

    Worker loader([&] { restore(chunk); });
    ASSERT_TRUE(workWaits(effect()));
    EXPECT_EQ(journal::countOf("module.load"), 0) << "loaded on the loader thread";
    ASSERT_TRUE(pumpUntil([&] { return loader.done() && loaded() != nullptr; })) << journal::dump();
    loader.join();

    const DWORD window = GetCurrentThreadId();
    int pluginCalls = 0;
    for (const journal::Entry& entry : journal::entries()) {
        if (startsWithAny(entry.line,
                          {"module.", "factory.", "component.", "controller.", "processor."})) {
            ++pluginCalls;
            EXPECT_EQ(entry.thread, window) << entry.line << " ran on another thread";
        }
    }
    EXPECT_GT(pluginCalls, 20) << journal::dump();
    EXPECT_FLOAT_EQ(block(*face(), 0.5f)[0], 0.75f) << "the restored gain is not in force";
}

// A host whose window thread never runs a loop (a renderer that calls init and
// then only waits for its workers). A worker's calls wait for the window thread
// at first, as they would for a busy one; once work has waited for it for
// seconds with nothing of ours ever dispatched, the worker stands in for it:
// what waited runs first, in order, then the worker's own call, and from then
// on every call runs where it is made.
TEST_F(ThreadPlacement, AWindowThreadThatNeverRunsALoopHasTheCallsRunWhereTheyAreMade) {
    Watchdog dog(kBoundMs, "calls of a host without a message loop");
    DWORD worker = 0;
    bool waitedAtFirst = false;
    Bytes saved;
    Worker renderer([&] {
        worker = GetCurrentThreadId();
        restore(chunkFor("normal", 0.75));
        face()->setSampleRate(48000.0f);
        waitedAtFirst = journal::countOf("component.initialize") == 0;
        // A renderer would go on calling; the effect needs a few seconds to
        // tell a loop that never comes from a late one.
        for (int polls = 0; polls < 30000 && !inside(effect()).windowThread().hasNoLoop();
             ++polls) {
            Sleep(1);
        }
        saved = save();
        EXPECT_EQ(reference.release(), 0);
    });
    renderer.join(); // this thread never pumps

    EXPECT_TRUE(waitedAtFirst) << "ran on the worker before the window thread showed no loop";
    const int restored = journal::indexOf("component.setState bytes=16 gain=0.75");
    const int rate = journal::indexOf(setupLine(1024, "48000"));
    ASSERT_GE(restored, 0) << journal::dump();
    EXPECT_LT(restored, rate) << "queued work ran out of order";
    EXPECT_GE(journal::indexOf("component.getState", rate), 0)
        << "the save came before what was queued before it\n"
        << journal::dump();
    ASSERT_NE(journal::indexOf("component.terminate"), -1) << journal::dump();
    for (const journal::Entry& entry : journal::entries()) {
        if (startsWithAny(entry.line,
                          {"module.", "factory.", "component.", "controller.", "processor."})) {
            EXPECT_EQ(entry.thread, worker) << entry.line;
        }
    }
    const Bytes expected = chunkFor("normal", 0.75);
    ASSERT_GT(saved.size(), 1316u);
    EXPECT_TRUE(std::equal(expected.begin() + 1300, expected.begin() + 1316, saved.begin() + 1300))
        << "the restore that waited was lost";
    EXPECT_EQ(journal::counter("objects"), 0) << journal::dump();
}

// The usual way a host closes: its window thread joins the thread that lets
// the effect go, without pumping. The release returns promptly; the teardown
// waits for the window thread and runs there when it next pumps, the panel's
// windows first and the module last.
struct ClosingPanel {
    const char* name;
    const char* fixture;
    bool panel;
};
void PrintTo(const ClosingPanel& row, std::ostream* os) {
    *os << row.name;
}

class ReleaseWhileTheWindowThreadWaits : public ThreadPlacement,
                                         public testing::WithParamInterface<ClosingPanel> {};

TEST_P(ReleaseWhileTheWindowThreadWaits, ReturnsAndTheTeardownRunsThereWhenItPumps) {
    const ClosingPanel& row = GetParam();
    ASSERT_TRUE(load(row.fixture)) << journal::dump();
    HWND container = nullptr;
    if (row.panel) {
        openPanel();
        container = inside(effect()).containerWindow();
        ASSERT_TRUE(inside(*loaded()).view() || inside(*loaded()).embedding());
    }
    ASSERT_TRUE(runLoopOnce(effect()));
    const std::string unload = std::string("module.unload name=") + row.fixture;
    Watchdog dog(kBoundMs, "a release while the window thread waits for the releasing thread");

    double releaseMs = -1;
    Worker closer([&] {
        const ULONGLONG start = GetTickCount64();
        EXPECT_EQ(reference.release(), 0);
        releaseMs = millisecondsSince(start);
    });
    closer.join(); // not pumping meanwhile
    EXPECT_GE(releaseMs, 0.0);
    EXPECT_LT(releaseMs, kPromptMs);
    EXPECT_EQ(journal::countOf("component.terminate"), 0) << "torn down on the releasing thread";
    if (row.panel) {
        EXPECT_TRUE(IsWindow(container));
    }

    ASSERT_TRUE(pumpUntil([&] { return journal::countOf(unload) == 1; })) << journal::dump();
    EXPECT_EQ(journal::counter("objects"), 0) << journal::dump();
    if (row.panel) {
        EXPECT_FALSE(IsWindow(container));
        EXPECT_EQ(GetWindow(parent.handle(), GW_CHILD), nullptr) << "a window survived";
    }
    const int terminated = journal::indexOf("component.terminate");
    EXPECT_GE(terminated, 0);
    if (journal::countOf("view.removed") > 0) {
        EXPECT_LT(journal::indexOf("view.removed"), terminated);
    }
    EXPECT_LT(terminated, journal::indexOf(unload));
    EXPECT_EQ(host.problems(), std::vector<std::string>{});
}

INSTANTIATE_TEST_SUITE_P(Panels, ReleaseWhileTheWindowThreadWaits,
                         testing::Values(ClosingPanel{"no_panel", "normal", false},
                                         ClosingPanel{"fixture_view", "normal", true},
                                         ClosingPanel{"parameter_panel", "parameter_kinds", true}),
                         [](const testing::TestParamInfo<ClosingPanel>& test) {
                             return std::string(test.param.name);
                         });

// A restore from a loader thread while the window thread waits for that
// thread: the call returns, the project's chunk is handed out unchanged
// meanwhile and blocks pass through; once the window thread pumps, the
// plug-in is loaded and embedded there.
TEST_F(ThreadPlacement, ARestoreTheWindowThreadCannotTakeStaysQueuedAndItsChunkIsKept) {
    openPanel();
    ASSERT_TRUE(runLoopOnce(effect()));
    const Bytes chunk = chunkFor("normal", 0.75);
    Watchdog dog(kBoundMs, "a restore while the window thread waits for the loader");

    Bytes saved;
    std::vector<float> rendered;
    double restoreMs = -1;
    Worker loader([&] {
        const ULONGLONG start = GetTickCount64();
        restore(chunk);
        restoreMs = millisecondsSince(start);
        rendered = block(*face(), 0.5f);
        saved = save();
    });
    loader.join(); // not pumping meanwhile

    EXPECT_GE(restoreMs, 0.0);
    EXPECT_LT(restoreMs, kPromptMs);
    EXPECT_EQ(saved, chunk) << "the project's chunk changed before it was applied";
    ASSERT_EQ(rendered.size(), 64u);
    EXPECT_EQ(rendered[0], 0.5f) << "nothing is loaded yet: the block passes through";
    EXPECT_EQ(journal::countOf("component.initialize"), 0) << "loaded on the loader thread";

    ASSERT_TRUE(pumpUntil([&] { return loaded() != nullptr && inside(*loaded()).viewAttached(); }))
        << journal::dump();
    const HWND editor = GetWindow(inside(effect()).containerWindow(), GW_CHILD);
    ASSERT_NE(editor, nullptr);
    EXPECT_EQ(GetWindowThreadProcessId(editor, nullptr), GetCurrentThreadId());
    EXPECT_FLOAT_EQ(block(*face(), 0.5f)[0], 0.75f);
    const Bytes after = save();
    ASSERT_GT(after.size(), 1316u);
    EXPECT_TRUE(std::equal(chunk.begin() + 1300, chunk.begin() + 1316, after.begin() + 1300))
        << "the restored gain and tone are not in the next save";
}

// Settings and a shutdown from a thread the window thread waits for: each
// call returns, nothing reaches the plug-in there, and once the window thread
// pumps the last rate and block size are what the plug-in is set up with, and
// the shutdown comes after them.
TEST_F(ThreadPlacement, SettingsAndAShutdownTheWindowThreadCannotTakeRunThereInOrder) {
    ASSERT_TRUE(load("normal")) << journal::dump();
    ASSERT_TRUE(runLoopOnce(effect()));
    journal::clear();
    Watchdog dog(kBoundMs, "settings and a shutdown while the window thread waits for them");

    double callsMs = -1;
    Worker engine([&] {
        const ULONGLONG start = GetTickCount64();
        face()->setSampleRate(48000.0f);
        face()->setBlockSize(256);
        face()->setSampleRate(96000.0f);
        face()->setBlockSize(128);
        face()->shutdown();
        callsMs = millisecondsSince(start);
    });
    engine.join(); // not pumping meanwhile
    EXPECT_GE(callsMs, 0.0);
    EXPECT_LT(callsMs, kPromptMs);
    EXPECT_EQ(journal::countOf("processor.setupProcessing"), 0) << "set up on the calling thread";
    EXPECT_EQ(journal::countOf("component.terminate"), 0) << "shut down on the calling thread";
    ASSERT_NE(loaded(), nullptr);

    ASSERT_TRUE(pumpUntil([&] { return journal::countOf("component.terminate") > 0; }))
        << journal::dump();
    EXPECT_EQ(loaded(), nullptr);
    const std::vector<std::string> setups = journal::matching("processor.setupProcessing");
    ASSERT_FALSE(setups.empty()) << journal::dump();
    EXPECT_EQ(setups.back(), setupLine(128, "96000"));
    EXPECT_LT(journal::indexOf(setups.back()), journal::indexOf("component.terminate"));
    const DWORD window = GetCurrentThreadId();
    for (const journal::Entry& entry : journal::entries()) {
        EXPECT_EQ(entry.thread, window) << entry.line << " ran on another thread";
    }
}

// A save asked for while the window thread waits for the saving thread, with
// no restore under way: the state is read on the saving thread rather than
// lost (the edits since the last save would be).
TEST_F(ThreadPlacement, ASaveTheWindowThreadCannotTakeIsReadOnTheSavingThread) {
    ASSERT_TRUE(load("normal")) << journal::dump();
    restore(chunkFor("normal", 0.75)); // the state to keep, set on the window thread
    ASSERT_TRUE(runLoopOnce(effect()));
    journal::clear();
    Watchdog dog(kBoundMs, "a save while the window thread waits for the saving thread");

    DWORD saver = 0;
    Bytes saved;
    double saveMs = -1;
    Worker saving([&] {
        saver = GetCurrentThreadId();
        const ULONGLONG start = GetTickCount64();
        saved = save();
        saveMs = millisecondsSince(start);
    });
    saving.join(); // not pumping meanwhile

    EXPECT_GE(saveMs, 0.0);
    EXPECT_LT(saveMs, kPromptMs);
    const Bytes expected = chunkFor("normal", 0.75);
    ASSERT_GT(saved.size(), 1316u);
    EXPECT_TRUE(std::equal(expected.begin() + 1300, expected.begin() + 1316, saved.begin() + 1300))
        << "the save lost the plug-in's state";
    const int read = journal::indexOf("component.getState");
    ASSERT_GE(read, 0) << journal::dump();
    EXPECT_EQ(journal::entries()[static_cast<size_t>(read)].thread, saver);
    // Nothing of it was left for the window thread.
    journal::clear();
    pumpMessages();
    EXPECT_EQ(journal::countOf("component.getState"), 0) << journal::dump();
}

// ---- a release inside a plug-in's message loop, entered from the timer

struct TimerCall {
    const char* name;
    const char* fixture;
    bool panel;
    const char* call; // the call the timer makes, inside which the plug-in runs its loop
};
void PrintTo(const TimerCall& row, std::ostream* os) {
    *os << row.name;
}

class ReleaseInsideATimerCall : public ThreadPlacement,
                                public testing::WithParamInterface<TimerCall> {};

TEST_P(ReleaseInsideATimerCall, EndsTheEffectOnlyAfterTheCallReturned) {
    const TimerCall& row = GetParam();
    ASSERT_TRUE(load(row.fixture)) << journal::dump();
    if (row.panel) {
        openPanel();
        ASSERT_TRUE(inside(*loaded()).embedding());
    }
    const std::string name = row.name;
    if (name == "meter") {
        block(*face(), 0.5f); // a level for the timer to hand to the controller
    } else if (name == "restart") {
        restore(chunkFor(row.fixture)); // its setState asks for a latency restart
        ASSERT_EQ(journal::countOf("component.restartComponent"), 1) << journal::dump();
    }

    NamedEvent loopEnds("placement-timer-loop");
    const std::string pumpKey = std::string(row.call) + ".pumpUntilEvent";
    bool posted = false;
    MessageTarget inside([&] {
        EXPECT_GT(reference.release(), 0) << "the effect ended inside the timer's call";
        loopEnds.set();
    });
    // As the fixture takes its hook, the release is posted: its loop runs it.
    journal::watchSettingReads([&](const std::string& key) {
        if (key == pumpKey && !posted) {
            posted = true;
            inside.post();
        }
    });
    journal::setSetting(pumpKey, loopEnds.name());
    Watchdog dog(kBoundMs, "a release inside a plug-in's loop under the timer");

    const std::string unload = std::string("module.unload name=") + row.fixture;
    const bool ended = pumpUntil([&] { return journal::countOf(unload) == 1; });
    journal::watchSettingReads(nullptr);
    ASSERT_TRUE(ended) << journal::dump();
    EXPECT_EQ(inside.runs, 1);
    EXPECT_GE(journal::indexOf("hook.pump call=" + std::string(row.call) +
                               " event=" + loopEnds.name() + " result=signaled"),
              0)
        << journal::dump();
    EXPECT_EQ(journal::counter("objects"), 0) << journal::dump();
    EXPECT_EQ(host.problems(), std::vector<std::string>{});
}

INSTANTIATE_TEST_SUITE_P(
    TimerCalls, ReleaseInsideATimerCall,
    testing::Values(TimerCall{"meter", "output_changes", false, "controller.setParamNormalized"},
                    TimerCall{"restart", "latency_from_setstate", false, "component.setActive"},
                    TimerCall{"panel_refresh", "parameter_kinds", true,
                              "controller.getParamNormalized"}),
    [](const testing::TestParamInfo<TimerCall>& test) { return std::string(test.param.name); });

// ---- order and re-entry on the window thread

// The host's callbacks reach it in the order they were made, also when they are
// made from inside queued window-thread work: a restore with the panel open,
// handed over by a loader thread and run from the queue, calls the host just as
// the same restore made on the window thread does (texts, size, in order).
TEST_F(ThreadPlacement, HostCallbacksKeepTheirOrderInsideQueuedWork) {
    openPanel();
    ASSERT_TRUE(runLoopOnce(effect()));
    Watchdog dog(kBoundMs, "a restore whose callbacks are queued");
    const Bytes chunk = chunkFor("normal");
    const auto callsOfARestore = [&](bool handedOver) {
        face()->shutdown();
        pumpMessages();
        host.clearCalls();
        if (handedOver) {
            Worker loader([&] { restore(chunk); });
            EXPECT_TRUE(pumpUntil([&] { return loader.done(); }));
        } else {
            restore(chunk);
        }
        EXPECT_TRUE(pumpUntil([&] {
            return loaded() != nullptr && inside(*loaded()).viewAttached() &&
                   !inside(effect()).windowThread().hasQueuedTasks();
        }));
        return host.calls();
    };
    const std::vector<std::string> made = callsOfARestore(false);
    const std::vector<std::string> handed = callsOfARestore(true);

    EXPECT_EQ(handed, made);
    const auto text = std::find_if(made.begin(), made.end(), [](const std::string& call) {
        return call.find(".setText Fixture normal plugin loaded!") != std::string::npos;
    });
    EXPECT_NE(text, made.end());
    EXPECT_NE(std::find(made.begin(), made.end(), "editorHost.resizeEditor 0 640 523"), made.end());
}

// The host opens and closes the panel from a thread other than the window
// thread: the panel is made, and the plug-in's view created and attached, on
// the window thread, in the order asked for; the size asked for there is the
// view's.
TEST_F(ThreadPlacement, PanelCallsFromAnotherThreadRunOnTheWindowThreadInOrder) {
    ASSERT_TRUE(load("normal")) << journal::dump();
    ASSERT_TRUE(runLoopOnce(effect()));
    journal::clear();
    Watchdog dog(kBoundMs, "panel calls from another thread");
    int width = 0;
    int height = 0;
    Worker panelThread([&] {
        face()->openEditor(parent.handle());
        face()->closeEditor();
        face()->openEditor(parent.handle());
        face()->getEditorSize(&width, &height);
    });
    ASSERT_TRUE(pumpUntil(
        [&] { return panelThread.done() && !inside(effect()).windowThread().hasQueuedTasks(); }));
    panelThread.join();

    const DWORD window = GetCurrentThreadId();
    EXPECT_TRUE(inside(effect()).editorOpen());
    const HWND container = inside(effect()).containerWindow();
    ASSERT_NE(container, nullptr);
    EXPECT_EQ(GetWindowThreadProcessId(container, nullptr), window);
    const int firstView = journal::indexOf("controller.createView");
    const int removed = journal::indexOf("view.removed");
    const int secondView = journal::indexOf("controller.createView", firstView + 1);
    ASSERT_GE(firstView, 0) << journal::dump();
    EXPECT_LT(firstView, removed) << journal::dump();
    EXPECT_LT(removed, secondView) << "the closing did not come between the openings";
    EXPECT_TRUE(inside(*loaded()).viewAttached());
    for (const journal::Entry& entry : journal::entries()) {
        EXPECT_EQ(entry.thread, window) << entry.line << " ran on another thread";
    }
    EXPECT_EQ(width, 640);
    EXPECT_EQ(height, 480 + 43);
    EXPECT_EQ(host.problems(), std::vector<std::string>{});
}

// The plug-in hangs in createView while the panel opens for a call made on
// another thread. The hang is the window thread's, which holds the record
// meanwhile: a save asked for on a third thread returns within its bound, with
// the chunk the project had.
TEST_F(ThreadPlacement, AViewCreationThatHangsHoldsNoSaveOnAnotherThread) {
    ASSERT_TRUE(load("normal")) << journal::dump();
    const Bytes before = save();
    ASSERT_GT(before.size(), 1300u);
    ASSERT_TRUE(runLoopOnce(effect()));
    NamedEvent entered("placement-createview-entered");
    NamedEvent goOn("placement-createview-go-on");
    journal::setSetting("controller.createView.enteredEvent", entered.name());
    journal::setSetting("controller.createView.waitEvent", goOn.name());
    Watchdog dog(kBoundMs, "a save while the view's creation hangs");

    Worker opener([&] { face()->openEditor(parent.handle()); });
    opener.onExit = [&] { goOn.set(); };
    Bytes saved;
    double saveMs = -1;
    Worker saver([&] {
        if (!entered.wait()) {
            return;
        }
        const ULONGLONG start = GetTickCount64();
        saved = save();
        saveMs = millisecondsSince(start);
        goOn.set(); // the plug-in comes back
    });
    saver.onExit = [&] { goOn.set(); };
    ASSERT_TRUE(pumpUntil([&] { return opener.done() && saver.done(); })) << journal::dump();
    opener.join();
    saver.join();

    EXPECT_GE(saveMs, 0.0) << "createView was never entered";
    EXPECT_LT(saveMs, kPromptMs) << "the save waited for the hung plug-in";
    EXPECT_EQ(saved, before) << "the save did not hand out the project's chunk";
    const int created = journal::indexOf("controller.createView");
    ASSERT_GE(created, 0) << journal::dump();
    EXPECT_EQ(journal::entries()[static_cast<size_t>(created)].thread, GetCurrentThreadId());
    EXPECT_TRUE(inside(effect()).editorOpen());
    EXPECT_TRUE(inside(*loaded()).viewAttached());
}

// getEditorSize asked on another thread: the window thread answers from the
// view when it takes the question in time; when it does not (it waits for the
// asking thread), the size it saw last answers, and the plug-in is not called
// on the asking thread, then or later.
TEST_F(ThreadPlacement, AnEditorSizeAskedElsewhereIsTheViewsAndNeverCallsThePluginThere) {
    ASSERT_TRUE(load("normal")) << journal::dump();
    openPanel();
    ASSERT_TRUE(runLoopOnce(effect()));
    Watchdog dog(kBoundMs, "editor sizes asked on another thread");
    const DWORD window = GetCurrentThreadId();
    for (const bool pumping : {true, false}) {
        SCOPED_TRACE(pumping ? "window thread pumping" : "window thread waiting for the asker");
        journal::clear();
        int width = 0;
        int height = 0;
        Worker asker([&] { face()->getEditorSize(&width, &height); });
        if (pumping) {
            ASSERT_TRUE(pumpUntil([&] { return asker.done(); }));
        }
        asker.join();
        EXPECT_EQ(width, 640);
        EXPECT_EQ(height, 480 + 43);
        EXPECT_EQ(journal::countOf("view.getSize"), pumping ? 1 : 0) << journal::dump();
        pumpMessages(); // a question taken back leaves nothing behind
        EXPECT_EQ(journal::countOf("view.getSize"), pumping ? 1 : 0) << journal::dump();
        for (const journal::Entry& entry : journal::entries()) {
            EXPECT_EQ(entry.thread, window) << entry.line << " ran on another thread";
        }
    }
}

// While openEditor waits for the effect's lock (another thread holds it), a
// host handler run by a message sent to the window thread closes the panel.
// The close comes after the opening, so no entry sees a panel half made.
TEST_F(ThreadPlacement, AClosingAskedForWhileTheOpeningWaitsComesAfterIt) {
    Watchdog dog(kBoundMs, "a panel closed from inside its opening");
    NamedEvent held("placement-lock-held");
    NamedEvent letGo("placement-lock-let-go");
    Worker holder([&] {
        inside(effect()).stateLock().enter();
        held.set();
        letGo.wait();
        inside(effect()).stateLock().leave();
    });
    holder.onExit = [&] { letGo.set(); };
    ASSERT_TRUE(held.wait());
    MessageTarget handler([&] { face()->closeEditor(); });
    Worker sender([&] {
        for (int polls = 0; polls < 30000 && inside(effect()).stateLock().waiters() == 0; ++polls) {
            Sleep(1);
        }
        SendMessageW(handler.window(), WM_APP, 0, 0);
        letGo.set();
    });

    face()->openEditor(parent.handle());
    sender.join();
    holder.join();

    EXPECT_EQ(handler.runs, 1);
    EXPECT_FALSE(inside(effect()).editorOpen());
    EXPECT_EQ(inside(effect()).containerWindow(), nullptr);
    EXPECT_EQ(GetWindow(parent.handle(), GW_CHILD), nullptr) << "a window of the panel stayed";
    for (FakeControl* control : host.editorHost().controls()) {
        EXPECT_EQ(control->held(), 0) << control->name();
    }
    EXPECT_EQ(host.problems(), std::vector<std::string>{});
}

// ---- a window thread that has ended

// The thread that called init has ended (a host that set the effect up on a
// thread of its own), and its windows with it: nothing can be posted there any
// more. The status says so, and the calls run where they are made, in order,
// nothing lost.
class EndedWindowThread : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(journal::exported());
        journal::clearSettings();
        journal::clear();
        ASSERT_NE(reference.get(), nullptr);
        int ready = 0;
        std::thread([&] {
            ready = reference.get()->init(GetModuleHandleW(nullptr), kContractVersion,
                                          host.as<RHost>());
        }).join();
        ASSERT_EQ(ready, 1);
    }
    void TearDown() override { journal::clearSettings(); }
    PendrelPlugin& effect() const { return *static_cast<PendrelPlugin*>(reference.get()); }

    FakeHost host;
    EffectReference reference{PendrelPlugin::create()};
};

TEST_F(EndedWindowThread, WorkThatCannotBePostedIsSaidAndRunsWhereItIsAsked) {
    Watchdog dog(kBoundMs, "calls after the window thread ended");
    RAudioEffect* face = reference.get();
    face->setSampleRate(48000.0f);
    EXPECT_EQ(inside(effect()).statusText(), "Pendrel could not reach its window thread!");
    EXPECT_EQ(inside(effect()).statusIsError(), 1);

    const Bytes chunk = chunkFor("normal", 0.75);
    face->setStateChunk(chunk.data(), static_cast<int>(chunk.size()));
    ASSERT_NE(inside(effect()).plugin(), nullptr) << journal::dump();
    EXPECT_GE(journal::indexOf(setupLine(1024, "48000")), 0) << "the rate was lost";
    const DWORD here = GetCurrentThreadId();
    for (const journal::Entry& entry : journal::entries()) {
        EXPECT_EQ(entry.thread, here) << entry.line;
    }
    std::vector<float> left(64, 0.5f), right(64, 0.5f), outLeft(64), outRight(64);
    float* in[2] = {left.data(), right.data()};
    float* out[2] = {outLeft.data(), outRight.data()};
    face->processAudio(in, out, 64);
    EXPECT_FLOAT_EQ(outLeft[0], 0.75f);

    EXPECT_EQ(reference.release(), 0);
    EXPECT_EQ(journal::counter("objects"), 0) << journal::dump();
}

} // namespace
