// A plug-in editor that invalidates itself inside its own WM_PAINT keeps a
// paint waiting for ever, and the system makes WM_TIMER only when no paint
// waits: every timer of the window thread starves. The effect's periodic work
// (meters, restarts, failed-block texts, what waited for the window thread)
// must go on all the same while the host's loop dispatches.
#include "thread_helpers.h"
#include "lock_waiter.h"
#include "watchdog.h"

#include "effect/threads/window_thread.h"

#include <functional>
#include <string>
#include <vector>

namespace {

using namespace pendrel;
using namespace pendrel::test;

constexpr DWORD kWaitMs = 20000;

struct Dispatched {
    int paints = 0;
    int timers = 0;
};

// The host's message loop: one message at a time, in the order the system
// hands them out (sent, posted, input, paints, timers), until `done` or the
// bound; false at the bound.
bool loopUntil(const std::function<bool()>& done, Dispatched& seen) {
    const ULONGLONG until = GetTickCount64() + kWaitMs;
    while (GetTickCount64() < until) {
        MSG message;
        if (!PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
            MsgWaitForMultipleObjects(0, nullptr, FALSE, 1, QS_ALLINPUT);
            continue;
        }
        if (message.message == WM_PAINT) {
            ++seen.paints;
        } else if (message.message == WM_TIMER) {
            ++seen.timers;
        }
        TranslateMessage(&message);
        DispatchMessageW(&message);
        if (done()) {
            return true;
        }
    }
    return false;
}

bool journalHas(const std::string& prefix, int from = 0) {
    return journal::indexOf(prefix, from) >= 0;
}

// The journal but for the editor's paint counts.
std::string calls() {
    std::string text;
    for (const std::string& line : journal::lines()) {
        if (line.rfind("view.paint ", 0) != 0) {
            text += line + "\n";
        }
    }
    return text;
}

// The editor shown as the user sees it (a hidden parent gets no paints), in a
// window thread that runs a loop.
class PaintFlood : public LoadingEffect {
protected:
    void SetUp() override {
        LoadingEffect::SetUp();
        ASSERT_TRUE(load("view_repaints_itself"));
        face()->openEditor(programParentWindow());
        ASSERT_NE(inside(effect()).containerWindow(), nullptr);
        ASSERT_GE(journal::indexOf("view.attached"), 0) << journal::dump();
    }
    void TearDown() override {
        if (face() != nullptr && inside(effect()).editorOpen()) {
            face()->closeEditor(); // the view goes, and its paints with it
        }
        LoadingEffect::TearDown();
    }
    int paintLines() const { return journal::countOf("view.paint count="); }
};

TEST_F(PaintFlood, TheTimersWorkGoesOnWhileTheEditorPaintsForEver) {
    Watchdog dog(4 * kWaitMs, "the effect's timer under a flood of paints");
    // A timer of the host's own on this thread: WM_TIMER as the system makes it.
    const UINT_PTR hostTimer = SetTimer(nullptr, 0, 10, nullptr);
    ASSERT_NE(hostTimer, 0u);
    Dispatched seen;
    ASSERT_TRUE(loopUntil([&] { return paintLines() >= 2; }, seen))
        << "the editor does not paint itself again and again\n"
        << calls();

    struct Case {
        const char* name;
        std::function<void()> act;
        std::string awaited; // a journal line's start
    };
    const Case cases[] = {
        {"meters: what the processor wrote reaches the controller",
         [&] {
             std::vector<float> left(64, 0.5f), right(64, 0.25f);
             float* channels[2] = {left.data(), right.data()};
             face()->processAudio(channels, channels, 64);
         },
         "controller.setParamNormalized id=102 value=0.5 result=ok"},
        {"a restore from another thread that waited for the window thread",
         [&] {
             const Bytes chunk = chunkFor("view_repaints_itself", 0.8);
             Worker loader(
                 [&] { face()->setStateChunk(chunk.data(), static_cast<int>(chunk.size())); });
             // Dispatching only what is sent: the restore stays queued.
             ASSERT_TRUE(waitDispatchingSent(loader.finishedEvent(), kWaitMs));
             loader.join();
             EXPECT_TRUE(inside(effect()).windowThread().hasQueuedTasks());
             EXPECT_FALSE(journalHas("component.setState ")) << "not queued";
         },
         "component.setState bytes=16 gain=0.8 "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        journal::clear();
        c.act();
        EXPECT_TRUE(loopUntil([&] { return journalHas(c.awaited); }, seen)) << calls();
        EXPECT_TRUE(loopUntil([&] { return paintLines() >= 1; }, seen))
            << "the editor stopped flooding";
    }
    KillTimer(nullptr, hostTimer);
    // The loop really starved WM_TIMER: what the effect did came some other way.
    EXPECT_EQ(seen.timers, 0);
    EXPECT_GT(seen.paints, 128);
}

} // namespace
