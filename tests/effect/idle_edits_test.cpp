// Edits made while the host plays nothing, then a save: through our parameter
// panel or the plug-in's own editor (its performEdit), with the host stopped
// or the effect suspended, saved at once or after the timer had its ticks.
// The saved component state holds the new value, also for a plug-in that
// reads nothing from a block without frames and stops on a block without a
// list for its output changes.
#include "effect/editor/generic_panel.h"
#include "loading_effect.h"
#include "test_window.h"
#include "watchdog.h"

#include <commctrl.h>

#include <atomic>
#include <thread>

#include <cstring>
#include <ostream>
#include <string>
#include <vector>

namespace {

using namespace pendrel;
using namespace pendrel::test;

enum class Route { panel, editor };

struct IdleEdit {
    const char* name;
    const char* fixture;
    Route route;
    bool suspended;  // else resumed, no block coming
    bool ticksFirst; // the timer flushes before the save
    double expected; // the gain in the saved component state
};

void PrintTo(const IdleEdit& c, std::ostream* os) {
    *os << c.name;
}

class IdleEdits : public LoadingEffect, public testing::WithParamInterface<IdleEdit> {
protected:
    void SetUp() override {
        LoadingEffect::SetUp();
        ASSERT_NE(parent.handle(), nullptr);
        face()->openEditor(parent.handle());
        ASSERT_TRUE(load(GetParam().fixture, true)) << journal::dump();
    }
    void TearDown() override {
        if (face() != nullptr) {
            face()->closeEditor();
            face()->shutdown();
        }
        EXPECT_EQ(journal::counter("objects"), 0) << journal::dump();
        LoadingEffect::TearDown();
    }

    // The user's edit: the panel's first trackbar (the gain) moved to its end
    // with the keys, or a click into the plug-in's editor at three quarters
    // of its width (the fixture's editor sets the gain to x / width).
    bool edit(Route route) {
        HWND container = inside(effect()).containerWindow();
        if (route == Route::panel) {
            auto* panel = dynamic_cast<GenericPanel*>(inside(*loaded()).embedding().get());
            HWND gain = panel != nullptr
                            ? FindWindowExW(panel->window(), nullptr, TRACKBAR_CLASSW, nullptr)
                            : nullptr;
            if (gain == nullptr) {
                return false;
            }
            SendMessageW(gain, WM_KEYDOWN, VK_END, 0);
            SendMessageW(gain, WM_KEYUP, VK_END, 0);
            return true;
        }
        HWND editor = FindWindowExW(container, nullptr, L"PendrelFixtureEditor", nullptr);
        if (editor == nullptr) {
            return false;
        }
        RECT area{};
        GetClientRect(editor, &area);
        SendMessageW(editor, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(area.right * 3 / 4, 10));
        return journal::countOf("view.edit") == 1;
    }

    ParentWindow parent;
};

TEST_P(IdleEdits, TheSavedStateHoldsTheNewValue) {
    Watchdog watchdog(60000, "an edit while no audio runs");
    const IdleEdit& c = GetParam();
    if (c.suspended) {
        face()->suspend();
    }
    journal::clear();
    ASSERT_TRUE(edit(c.route)) << journal::dump();
    ASSERT_TRUE(loaded()->hasPendingEdits());
    if (c.ticksFirst) {
        // Stopped, not suspended: the timer delivers them itself.
        EXPECT_TRUE(pumpUntil([this] { return !loaded()->hasPendingEdits(); }));
    }

    void* data = nullptr;
    const int size = face()->getStateChunk(&data);
    ASSERT_GE(size, 1300 + 16);
    double gain = 0;
    std::memcpy(&gain, static_cast<const char*>(data) + 1300, sizeof gain);
    EXPECT_DOUBLE_EQ(gain, c.expected) << journal::dump();

    // One block of silence carried the edit, with a list for output changes.
    const std::vector<std::string> blocks = journal::matching("processor.process");
    ASSERT_EQ(blocks.size(), 1u) << journal::dump();
    EXPECT_EQ(blocks[0].rfind("processor.process samples=32 ", 0), 0u) << blocks[0];
    EXPECT_EQ(journal::countOf("processor.assert"), 0) << journal::dump();
    EXPECT_EQ(loaded()->isActive(), !c.suspended);
}

INSTANTIATE_TEST_SUITE_P(
    Routes, IdleEdits,
    testing::Values(
        IdleEdit{"PanelStoppedSavedAtOnce", "edits_need_frames_panel", Route::panel, false, false,
                 1.0},
        IdleEdit{"PanelStoppedAfterTicks", "edits_need_frames_panel", Route::panel, false, true,
                 1.0},
        IdleEdit{"PanelSuspended", "edits_need_frames_panel", Route::panel, true, false, 1.0},
        IdleEdit{"EditorStoppedSavedAtOnce", "edits_need_frames", Route::editor, false, false,
                 0.75},
        IdleEdit{"EditorStoppedAfterTicks", "edits_need_frames", Route::editor, false, true, 0.75},
        IdleEdit{"EditorSuspended", "edits_need_frames", Route::editor, true, false, 0.75},
        // Its controller shows the value only after a block: the save still holds it.
        IdleEdit{"PanelOfAControllerThatFollowsABlock", "controller_after_block", Route::panel,
                 false, false, 1.0}),
    [](const auto& test) { return std::string(test.param.name); });

// While the host plays, a save does not put a block of silence into the
// running plug-in: the host's next block carries the edit, and the save waits
// for it.
class PlayingEdits : public LoadingEffect {
protected:
    ParentWindow parent;
};

TEST_F(PlayingEdits, ASaveWaitsForTheHostsNextBlockInsteadOfSilence) {
    Watchdog watchdog(60000, "a save while the host plays");
    ASSERT_NE(parent.handle(), nullptr);
    face()->openEditor(parent.handle());
    ASSERT_TRUE(load("edits_need_frames", true)) << journal::dump();
    RAudioEffect* const audioFace = face();
    // The host's audio thread: blocks one after the other, until the test
    // parks it between two; let go, its next block comes a buffer's time
    // later, as a host's does (the save has begun by then).
    std::atomic<bool> stop{false};
    std::atomic<bool> parkNext{false};
    HANDLE parked = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    HANDLE resume = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    std::thread audio([&] {
        std::vector<float> left(64, 0.1f), right(64, 0.1f), outLeft(64), outRight(64);
        float* in[2] = {left.data(), right.data()};
        float* out[2] = {outLeft.data(), outRight.data()};
        while (!stop.load()) {
            if (parkNext.exchange(false)) {
                SetEvent(parked);
                WaitForSingleObject(resume, 30000);
                Sleep(10); // the next buffer's period
            }
            audioFace->processAudio(in, out, 64);
        }
    });
    ASSERT_GE(journal::waitFor("processor.process samples=64"), 0) << journal::dump();
    parkNext.store(true);
    ASSERT_EQ(WaitForSingleObject(parked, 30000), WAIT_OBJECT_0);
    HWND editor = FindWindowExW(inside(effect()).containerWindow(), nullptr,
                                L"PendrelFixtureEditor", nullptr);
    ASSERT_NE(editor, nullptr);
    RECT area{};
    GetClientRect(editor, &area);
    SendMessageW(editor, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(area.right * 3 / 4, 10));
    ASSERT_TRUE(loaded()->hasPendingEdits());
    SetEvent(resume);

    void* data = nullptr;
    const int size = face()->getStateChunk(&data);
    stop.store(true);
    audio.join();
    CloseHandle(parked);
    CloseHandle(resume);
    ASSERT_GE(size, 1300 + 16);
    double gain = 0;
    std::memcpy(&gain, static_cast<const char*>(data) + 1300, sizeof gain);
    EXPECT_DOUBLE_EQ(gain, 0.75) << journal::dump();
    EXPECT_EQ(journal::countOf("processor.process samples=32 "), 0)
        << "a block of silence went into the playing plug-in";
    face()->closeEditor();
    face()->shutdown();
}

} // namespace
