// The plug frame an embedded view asks for new sizes: its identity, and what a
// resize does to the host's editor area, our real container window and the view.
#include "hosted_effect.h"
#include "recording_view.h"
#include "test_window.h"

#include <pluginterfaces/vst/ivstcomponent.h>
#include <pluginterfaces/vst/ivsteditcontroller.h>

#include <string>
#include <vector>

namespace {

using namespace pendrel;
using namespace pendrel::test;
using Steinberg::ViewRect;
using Calls = std::vector<std::string>;

std::string resizeLine(int width, int height) {
    return "editorHost.resizeEditor 0 " + std::to_string(width) + " " + std::to_string(height);
}

TEST(PlugFrameIdentity, AnswersItsOwnInterfacesAndRefusesOthers) {
    PluginFrameImpl frame;
    struct Case {
        const char* name;
        const Steinberg::TUID& iid;
        bool offered;
    };
    const Case cases[] = {
        {"IPlugFrame", Steinberg::IPlugFrame::iid, true},
        {"FUnknown", Steinberg::FUnknown::iid, true},
        {"IPlugView", Steinberg::IPlugView::iid, false},
        {"IComponent", Steinberg::Vst::IComponent::iid, false},
        {"IComponentHandler", Steinberg::Vst::IComponentHandler::iid, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        void* out = &out; // anything but null: a refusal must clear it
        const Steinberg::tresult result = frame.queryInterface(c.iid, &out);
        if (c.offered) {
            EXPECT_EQ(result, Steinberg::kResultOk);
            EXPECT_EQ(out, static_cast<void*>(static_cast<Steinberg::IPlugFrame*>(&frame)));
        } else {
            EXPECT_EQ(result, Steinberg::kResultFalse);
            EXPECT_EQ(out, nullptr);
        }
    }
}

TEST(PlugFrameIdentity, KeepsNoCount) {
    PluginFrameImpl frame;
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(frame.addRef(), 1u);
    }
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(frame.release(), 1u);
    }
}

// Before init the frame has no editor service: a view that asks for a size
// gets kResultOk and nothing is resized, not even a container it was given.
TEST(PlugFrameBeforeInit, ResizesNothing) {
    FakeHost host;
    EffectReference reference{PendrelPlugin::create()};
    ASSERT_NE(reference.get(), nullptr);
    auto& effect = *static_cast<PendrelPlugin*>(reference.get());
    ParentWindow parent;
    HWND container = CreateWindowExW(0, L"STATIC", nullptr, WS_CHILD | WS_VISIBLE, 0, 43, 120, 90,
                                     parent.handle(), nullptr, GetModuleHandleW(nullptr), nullptr);
    ASSERT_NE(container, nullptr);
    inside(effect).plugFrame().containerWindow = container;
    RecordingView view;
    view.container = container;

    ViewRect size(0, 0, 800, 600);
    EXPECT_EQ(inside(effect).plugFrame().resizeView(&view, &size), Steinberg::kResultOk);
    EXPECT_EQ(clientSize(container), (ClientSize{120, 90}));
    EXPECT_TRUE(view.sizeCalls.empty());
    EXPECT_TRUE(host.calls().empty());
    inside(effect).plugFrame().containerWindow = nullptr;
    DestroyWindow(container);
}

// The panel is open with nothing loaded, so its container exists; the view is
// the test's own and reaches the frame directly.
class FrameOfOpenPanel : public HostedEffect {
protected:
    void SetUp() override {
        HostedEffect::SetUp();
        ASSERT_NE(parent.handle(), nullptr);
        face()->openEditor(parent.handle());
        container = inside(effect()).containerWindow();
        ASSERT_NE(container, nullptr);
        ASSERT_EQ(inside(effect()).plugFrame().containerWindow, container);
        view.container = container;
        view.frame = &inside(effect()).plugFrame();
        // As the embedding makes it known: only the current view may ask.
        inside(effect()).plugFrame().currentView = &view;
        inside(effect()).plugFrame().currentCalls = &viewCalls;
        host.clearCalls();
    }
    void TearDown() override {
        if (face() != nullptr) {
            face()->closeEditor();
        }
    }

    ParentWindow parent;
    HWND container = nullptr;
    PluginCalls viewCalls;
    RecordingView view;
};

TEST_F(FrameOfOpenPanel, ResizesHostAreaAndContainerThenTellsTheView) {
    struct Case {
        ViewRect asked;
        int width, height;
        int hostWidth; // a view narrower than the empty panel gets its width from the host
    };
    for (const Case& c : {Case{ViewRect(0, 0, 800, 600), 800, 600, 800},
                          Case{ViewRect(10, 20, 650, 500), 640, 480, 640},
                          Case{ViewRect(0, 0, 320, 1), 320, 1, 480}}) {
        SCOPED_TRACE(testing::Message() << c.width << " x " << c.height);
        host.clearCalls();
        view.sizeCalls.clear();
        ViewRect asked = c.asked;
        EXPECT_EQ(inside(effect()).plugFrame().resizeView(&view, &asked), Steinberg::kResultOk);
        EXPECT_EQ(host.calls(), (Calls{resizeLine(c.hostWidth, c.height + 43)}));
        EXPECT_EQ(clientSize(container), (ClientSize{c.width, c.height}));
        ASSERT_EQ(view.sizeCalls.size(), 1u);
        const ViewRect& told = view.sizeCalls[0].size;
        EXPECT_EQ(told.left, c.asked.left);
        EXPECT_EQ(told.top, c.asked.top);
        EXPECT_EQ(told.right, c.asked.right);
        EXPECT_EQ(told.bottom, c.asked.bottom);
        EXPECT_EQ(view.sizeCalls[0].containerAtCall, (ClientSize{c.width, c.height}))
            << "the view must be told only once its container has the size";
    }
}

TEST_F(FrameOfOpenPanel, ViewAskingAgainFromOnSizeIsToldItsFinalSizeOnce) {
    view.asksAgain = true;
    view.askedAgain = ViewRect(0, 0, 500, 400);
    ViewRect asked(0, 0, 800, 600);
    EXPECT_EQ(inside(effect()).plugFrame().resizeView(&view, &asked), Steinberg::kResultOk);
    EXPECT_EQ(view.deepest, 1) << "onSize was entered again from inside itself";
    // Told the first size, then the one it ended with (once its container had
    // it), and not again although it asked once more from the second onSize.
    ASSERT_EQ(view.sizeCalls.size(), 2u);
    EXPECT_EQ(view.sizeCalls[0].size.getWidth(), 800);
    EXPECT_EQ(view.sizeCalls[1].size.getWidth(), 500);
    EXPECT_EQ(view.sizeCalls[1].size.getHeight(), 400);
    EXPECT_EQ(view.sizeCalls[1].containerAtCall, (ClientSize{500, 400}));
    // The request from inside onSize sized host area and container, once.
    EXPECT_EQ(host.calls(), (Calls{resizeLine(800, 643), resizeLine(500, 443)}));
    EXPECT_EQ(clientSize(container), (ClientSize{500, 400}));

    // The guard is down again afterwards: the next request is told to the view.
    view.asksAgain = false;
    view.sizeCalls.clear();
    ViewRect next(0, 0, 300, 200);
    EXPECT_EQ(inside(effect()).plugFrame().resizeView(&view, &next), Steinberg::kResultOk);
    EXPECT_EQ(view.sizeCalls.size(), 1u);
}

TEST_F(FrameOfOpenPanel, AfterCloseEditorOnlyTheHostIsAsked) {
    face()->closeEditor();
    EXPECT_EQ(inside(effect()).containerWindow(), nullptr);
    EXPECT_EQ(inside(effect()).plugFrame().containerWindow, nullptr);
    EXPECT_FALSE(IsWindow(container)) << "closeEditor leaves its container behind";
    host.clearCalls();
    view.container = nullptr;
    ViewRect asked(0, 0, 800, 600);
    EXPECT_EQ(inside(effect()).plugFrame().resizeView(&view, &asked), Steinberg::kResultOk);
    EXPECT_EQ(host.calls(), (Calls{resizeLine(800, 643)}));
}

// A view taken down (or another plug-in's) asks for a size: nothing changes.
TEST_F(FrameOfOpenPanel, RequestOfAViewThatIsNotTheCurrentOneIsRefused) {
    RecordingView stranger;
    stranger.container = container;
    for (Steinberg::IPlugView* asking : {static_cast<Steinberg::IPlugView*>(&stranger),
                                         static_cast<Steinberg::IPlugView*>(nullptr)}) {
        ViewRect asked(0, 0, 800, 600);
        EXPECT_EQ(inside(effect()).plugFrame().resizeView(asking, &asked), Steinberg::kResultFalse);
    }
    EXPECT_TRUE(host.calls().empty());
    EXPECT_TRUE(stranger.sizeCalls.empty());
    EXPECT_FALSE(clientSize(container) == (ClientSize{800, 600}));
}

TEST_F(FrameOfOpenPanel, NullSizeChangesNothing) {
    inside(effect()).plugFrame().resizeView(&view, nullptr);
    EXPECT_TRUE(host.calls().empty());
    EXPECT_TRUE(view.sizeCalls.empty());
}

} // namespace
