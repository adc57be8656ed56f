// A plug-in loaded while the panel is open: its view embedded in our real
// container, a controller with no view, a view whose attached() fails, the
// status messages of the load, and a load entered again from a window message.
#include "effect/editor/generic_panel.h"
#include "loading_effect.h"
#include "test_window.h"

#include <string>
#include <vector>

namespace {

using namespace pendrel;
using namespace pendrel::test;
using Lines = std::vector<std::string>;

bool contains(const Lines& lines, const std::string& line) {
    for (const std::string& candidate : lines) {
        if (candidate == line) {
            return true;
        }
    }
    return false;
}

class PanelOpen : public LoadingEffect {
protected:
    void SetUp() override {
        LoadingEffect::SetUp();
        ASSERT_NE(parent.handle(), nullptr);
        face()->openEditor(parent.handle());
        container = inside(effect()).containerWindow();
        ASSERT_NE(container, nullptr);
        host.clearCalls();
    }
    void TearDown() override {
        if (face() != nullptr) {
            face()->closeEditor();
        }
        LoadingEffect::TearDown();
    }
    // What the status label was given, in order.
    Lines statusTexts() {
        const std::string prefix = host.editorHost().controls().back()->name() + ".setText ";
        Lines texts;
        for (const std::string& line : host.calls(prefix)) {
            texts.push_back(line.substr(prefix.size()));
        }
        return texts;
    }

    ParentWindow parent;
    HWND container = nullptr;
};

TEST_F(PanelOpen, LoadEmbedsTheViewAndSizesHostAreaAndContainerToIt) {
    ASSERT_TRUE(load("normal", true)) << journal::dump();
    EXPECT_EQ(journal::countOf("controller.createView name=editor "), 1);
    // A frame of its own, not a part of the effect: the view may outlive it.
    const Steinberg::IPlugFrame* own = inside(*loaded()).frame().get();
    ASSERT_NE(own, nullptr);
    EXPECT_NE(own, static_cast<Steinberg::IPlugFrame*>(&inside(effect()).plugFrame()));
    const std::string frame = journal::pointerText(own);
    EXPECT_GE(journal::indexOf("view.setFrame frame=" + frame + " "), 0) << journal::dump();
    EXPECT_GE(
        journal::indexOf("view.attached parent=" + journal::pointerText(container) + " type=HWND "),
        0)
        << journal::dump();
    EXPECT_TRUE(inside(*loaded()).viewAttached());
    EXPECT_TRUE(contains(host.calls(), "editorHost.resizeEditor 0 640 523"));
    EXPECT_EQ(clientSize(container), (ClientSize{640, 480}));
    EXPECT_EQ(statusTexts(), (Lines{"Fixture normal", "Fixture normal plugin loaded!"}));
}

TEST_F(PanelOpen, ViewResizingItselfWhileAttachedEndsWithContainerAtItsSize) {
    journal::setSetting("view.requestResize", "800,600");
    ASSERT_TRUE(load("normal", true)) << journal::dump();
    EXPECT_GE(journal::indexOf("view.resizeView rect=0,0,800,600 frame=set result=ok"), 0)
        << journal::dump();
    EXPECT_EQ(host.editorHost().lastWidth(), 800);
    EXPECT_EQ(host.editorHost().lastHeight(), 643);
    EXPECT_EQ(clientSize(container), (ClientSize{800, 600}));
}

TEST_F(PanelOpen, WithoutEditorFlagNoViewIsMadeAndNoSizeAsked) {
    ASSERT_TRUE(load("normal", false)) << journal::dump();
    EXPECT_EQ(journal::countOf("controller.createView"), 0);
    EXPECT_EQ(journal::countOf("view."), 0);
    EXPECT_TRUE(host.calls("editorHost.resizeEditor").empty());
    EXPECT_EQ(statusTexts(), (Lines{"Fixture normal", "Fixture normal plugin loaded!"}));
}

// The parameter panel in the container, the host area its size plus the bar.
TEST_F(PanelOpen, ControllerWithoutViewGetsTheParameterPanel) {
    ASSERT_TRUE(load("no_view", true)) << journal::dump();
    EXPECT_EQ(journal::countOf("controller.createView name=editor result=0x0"), 1);
    EXPECT_EQ(inside(*loaded()).view(), nullptr);
    EXPECT_FALSE(inside(*loaded()).viewAttached());
    auto* panel = dynamic_cast<GenericPanel*>(inside(*loaded()).embedding().get());
    ASSERT_NE(panel, nullptr);
    EXPECT_EQ(GetParent(panel->window()), container);
    const SIZE size = panel->size();
    EXPECT_EQ(panel->rowCount(), 2u) << "Gain and Tone";
    EXPECT_EQ(host.calls("editorHost.resizeEditor"),
              (Lines{"editorHost.resizeEditor 0 " + std::to_string(size.cx) + " " +
                     std::to_string(size.cy + 43)}));
    EXPECT_EQ(clientSize(container), (ClientSize{size.cx, size.cy}));

    // Closing takes the panel down; opening again with that plug-in loaded
    // brings a new one of the same size.
    face()->closeEditor();
    EXPECT_EQ(inside(*loaded()).embedding(), nullptr);
    face()->openEditor(parent.handle());
    ASSERT_NE(dynamic_cast<GenericPanel*>(inside(*loaded()).embedding().get()), nullptr);
    int width = 0, height = 0;
    face()->getEditorSize(&width, &height);
    EXPECT_EQ(width, size.cx);
    EXPECT_EQ(height, size.cy + 43);
    EXPECT_TRUE(host.problems().empty());
}

TEST_F(PanelOpen, ViewWhoseAttachFailedIsReleasedBeforeItsModuleIsFreed) {
    ASSERT_TRUE(load("view_attach_fails", true)) << journal::dump();
    ASSERT_NE(inside(*loaded()).view(), nullptr);
    EXPECT_FALSE(inside(*loaded()).viewAttached());
    EXPECT_EQ(clientSize(container), (ClientSize{640, 480})) << "sized from getSize all the same";

    face()->shutdown();
    EXPECT_EQ(journal::countOf("view.removed"), 0) << "removed() on a view that was never attached";
    const int released = journal::indexOf("view.destroy");
    EXPECT_GE(released, 0) << journal::dump();
    EXPECT_LT(released, journal::indexOf("module.unload"));
    EXPECT_EQ(journal::counter("objects"), 0);
}

TEST_F(PanelOpen, FailedLoadTakesTheOldViewDownAndShrinksThePanel) {
    ASSERT_TRUE(load("normal", true)) << journal::dump();
    journal::clear();
    host.clearCalls();
    EXPECT_FALSE(load("initdll_false", true));
    const int unframed = journal::indexOf("view.setFrame frame=0x0");
    const int removed = journal::indexOf("view.removed");
    EXPECT_GE(unframed, 0) << journal::dump();
    EXPECT_LT(unframed, removed);
    EXPECT_LT(removed, journal::indexOf("module.unload name=normal"));
    EXPECT_EQ(host.calls("editorHost."),
              (Lines{"editorHost.resizeEditor 0 480 42", "editorHost.notifyChanged"}));
    EXPECT_EQ(statusTexts(), (Lines{"Selected file is not a VST3 plugin!"}));
}

// ---- a load entered again from a message the load itself causes

PendrelPlugin* reenteredEffect = nullptr;
WNDPROC containerProc = nullptr;
bool reentryArmed = false;
int reentries = 0;

LRESULT CALLBACK reenteringProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (reentryArmed && (message == WM_WINDOWPOSCHANGED || message == WM_PARENTNOTIFY)) {
        reentryArmed = false;
        ++reentries;
        reenteredEffect->loadPlugin(true);
    }
    return CallWindowProcW(containerProc, window, message, wParam, lParam);
}

// The outer load still has its record on the stack when the container's message
// brings us back: the nested load must not replace it there, nor be dropped. It
// runs once the outer one has finished, and its plug-in ends up embedded.
TEST_F(PanelOpen, LoadEnteredAgainOnTheSameThreadRunsAfterTheFirst) {
    reenteredEffect = &effect();
    reentries = 0;
    containerProc = reinterpret_cast<WNDPROC>(
        SetWindowLongPtrW(container, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&reenteringProc)));
    ASSERT_NE(containerProc, nullptr);

    reentryArmed = true;
    const bool loadedNow = load("normal", true);
    reentryArmed = false;
    SetWindowLongPtrW(container, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(containerProc));

    ASSERT_EQ(reentries, 1) << "the load caused no message to the container";
    EXPECT_TRUE(loadedNow) << journal::dump();
    EXPECT_EQ(journal::countOf("component.initialize"), 2) << journal::dump();
    EXPECT_EQ(journal::countOf("component.terminate"), 1);
    // The first plug-in was fully embedded before the second replaced it.
    const int firstAttached = journal::indexOf("view.attached");
    const int secondInit = journal::indexOf("component.initialize", firstAttached);
    EXPECT_GE(firstAttached, 0);
    EXPECT_GT(secondInit, firstAttached) << journal::dump();
    ASSERT_NE(loaded(), nullptr);
    EXPECT_TRUE(inside(*loaded()).viewAttached());
    EXPECT_TRUE(loaded()->isActive());
    EXPECT_EQ(journal::counter("objects.component"), 1);
}

} // namespace
