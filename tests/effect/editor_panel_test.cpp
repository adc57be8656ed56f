// The editor panel: the bar built through the host's controls, the container
// window below it, the size reported to the host, and the closing. The host's
// controls are recording fakes; the parent and the container are real windows,
// read back from the window manager.
#include "effect/pendrel_plugin.h"

#include "base/utf.h"
#include "contract/scoped_ref.h"

#include "fake_host.h"
#include "fixture_journal.h"
#include "test_window.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <string>
#include <vector>
#include "effect_probe.h"

namespace {

using pendrel::test::inside;

using pendrel::PendrelPlugin;
using pendrel::ScopedRef;
using pendrel::test::FakeControl;
using pendrel::test::FakeHost;
using pendrel::test::hexText;
using Calls = std::vector<std::string>;
namespace journal = pendrel_test::journal;

constexpr COLORREF kRed = 0x6464FF;
constexpr COLORREF kGreen = 0x32FF00;
const char kNothingYet[] = "Please browse a plugin...";
const wchar_t kFixtureEditorClass[] = L"PendrelFixtureEditor";

HWND parentWindow() {
    return pendrel::test::programParentWindow();
}

// What CreateWindowExW was asked for, as the CBT hook sees it before the system
// adjusts anything.
struct Creation {
    std::wstring className;
    HWND window = nullptr;
    HWND parent = nullptr;
    HINSTANCE instance = nullptr;
    bool hasName = false;
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
    LONG style = 0;
    DWORD exStyle = 0;
};

// Records the windows created on this thread while it lives.
class CreationRecorder {
public:
    CreationRecorder() {
        active = this;
        hook = SetWindowsHookExW(WH_CBT, &CreationRecorder::onCbt, nullptr, GetCurrentThreadId());
    }
    ~CreationRecorder() {
        if (hook != nullptr) {
            UnhookWindowsHookEx(hook);
        }
        active = nullptr;
    }
    CreationRecorder(const CreationRecorder&) = delete;
    CreationRecorder& operator=(const CreationRecorder&) = delete;

    bool hooked() const { return hook != nullptr; }
    std::vector<Creation> of(const std::wstring& className) const {
        std::vector<Creation> found;
        std::copy_if(created.begin(), created.end(), std::back_inserter(found),
                     [&](const Creation& c) { return c.className == className; });
        return found;
    }

private:
    static LRESULT CALLBACK onCbt(int code, WPARAM wParam, LPARAM lParam) {
        if (code == HCBT_CREATEWND && active != nullptr) {
            const auto* create = reinterpret_cast<const CBT_CREATEWNDW*>(lParam)->lpcs;
            Creation seen;
            wchar_t name[128] = {};
            GetClassNameW(reinterpret_cast<HWND>(wParam), name, 128);
            seen.className = name;
            seen.window = reinterpret_cast<HWND>(wParam);
            seen.parent = create->hwndParent;
            seen.instance = create->hInstance;
            seen.hasName = create->lpszName != nullptr && create->lpszName[0] != L'\0';
            seen.x = create->x;
            seen.y = create->y;
            seen.width = create->cx;
            seen.height = create->cy;
            seen.style = create->style;
            seen.exStyle = create->dwExStyle;
            active->created.push_back(seen);
        }
        return CallNextHookEx(nullptr, code, wParam, lParam);
    }

    static inline CreationRecorder* active = nullptr;
    HHOOK hook = nullptr;
    std::vector<Creation> created;
};

// A window's rectangle in its parent's client coordinates.
RECT placement(HWND window) {
    RECT rect{};
    GetWindowRect(window, &rect);
    MapWindowPoints(HWND_DESKTOP, GetParent(window), reinterpret_cast<POINT*>(&rect), 2);
    return rect;
}

SIZE clientSize(HWND window) {
    RECT rect{};
    GetClientRect(window, &rect);
    return SIZE{rect.right - rect.left, rect.bottom - rect.top};
}

std::wstring classOf(HWND window) {
    wchar_t name[128] = {};
    GetClassNameW(window, name, 128);
    return name;
}

// A load that fails in the loader: the path names no file.
void failLoad(PendrelPlugin& effect) {
    wcscpy_s(inside(effect).modulePath(), L"C:\\pendrel-nowhere\\missing.vst3");
    effect.loadPlugin(false);
}

// What Browse does once a file is chosen.
void load(PendrelPlugin& effect, const char* fixture) {
    wcscpy_s(inside(effect).modulePath(), pendrel_test::fixturePath(fixture).c_str());
    effect.loadPlugin(true);
}

bool contains(const Calls& calls, const std::string& line) {
    return std::find(calls.begin(), calls.end(), line) != calls.end();
}

size_t indexOf(const Calls& calls, const std::string& line) {
    return static_cast<size_t>(std::find(calls.begin(), calls.end(), line) - calls.begin());
}

// One effect initialised against the fake host, with a real parent window.
// The host outlives the effect, so the effect's last releases are counted.
class EditorPanel : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_NE(parent, nullptr);
        ASSERT_EQ(GetWindow(parent, GW_CHILD), nullptr) << "a window left over from before";
        ASSERT_TRUE(journal::exported());
        journal::clearSettings();
        journal::clear();
        ASSERT_EQ(effect().init(GetModuleHandleW(nullptr), 9980, host.as<pendrel::RHost>()), 1);
        host.clearCalls();
    }
    void TearDown() override {
        if (inside(effect()).editorOpen()) {
            effect().closeEditor();
        }
        object.reset();
        EXPECT_EQ(host.problems(), Calls{});
        EXPECT_EQ(journal::counter("objects"), 0) << journal::dump();
        // Whatever the panel put into the parent is gone again.
        EXPECT_EQ(GetWindow(parent, GW_CHILD), nullptr);
    }

    PendrelPlugin& effect() { return *static_cast<PendrelPlugin*>(object.get()); }
    pendrel::test::FakeEditorHost& editorHost() { return host.editorHost(); }

    FakeHost host;
    ScopedRef<pendrel::RAudioEffect> object{PendrelPlugin::create()};
    const HWND parent = parentWindow();
};

// ---- the bar

// Width of a text in the font the panel measures a label without a window of
// its own with (the fake's labels are none).
int dialogTextWidth(HWND window, const std::wstring& text) {
    HDC dc = GetDC(window);
    const HGDIOBJ old = SelectObject(dc, GetStockObject(DEFAULT_GUI_FONT));
    SIZE size{0, 0};
    GetTextExtentPoint32W(dc, text.c_str(), static_cast<int>(text.size()), &size);
    SelectObject(dc, old);
    ReleaseDC(window, dc);
    return size.cx;
}

// A text the bar has no room for ends, after its last whole word that fits,
// in an ellipsis; one that fits, and what the status line keeps, stay whole.
TEST_F(EditorPanel, AStatusTooLongForTheBarEndsInAnEllipsisAfterAWholeWord) {
    RECT before{};
    ASSERT_TRUE(GetWindowRect(parent, &before));
    SetWindowPos(parent, nullptr, 0, 0, 360, 200, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    effect().openEditor(parent);
    FakeControl* label = editorHost().controls().back();
    RECT client{};
    GetClientRect(parent, &client);
    const int room = client.right - label->x();
    ASSERT_GT(room, 60);

    const std::wstring ellipsis = L"\u2026";
    const char* const texts[] = {
        "Plugin state saved!",
        "Fixture with a rather long name of many words plugin loaded!",
        "Averyveryveryveryveryveryveryverylongwordwithoutanyblankinitatall and more",
    };
    int cut = 0;
    for (const char* text : texts) {
        SCOPED_TRACE(text);
        effect().showError(text);
        const std::wstring full = pendrel::wideFromUtf8(text);
        const std::wstring shown = label->wideText();
        EXPECT_EQ(inside(effect()).statusText(), text);
        if (dialogTextWidth(parent, full) <= room) {
            EXPECT_EQ(shown, full);
            continue;
        }
        ++cut;
        ASSERT_GE(shown.size(), 1u);
        ASSERT_EQ(shown.substr(shown.size() - 1), ellipsis);
        const std::wstring kept = shown.substr(0, shown.size() - 1);
        EXPECT_EQ(full.compare(0, kept.size(), kept), 0) << "not a start of the text";
        EXPECT_TRUE(kept.empty() || full[kept.size()] == L' ') << "cut inside a word";
        EXPECT_LE(dialogTextWidth(parent, shown), room);
        // One word more would not have fitted.
        const size_t next = full.find(L' ', kept.size() + 1);
        const std::wstring longer = full.substr(0, next) + ellipsis;
        EXPECT_GT(dialogTextWidth(parent, longer), room) << "a word that fitted was left out";
    }
    EXPECT_EQ(cut, 2) << "the long texts fitted: the bar is not narrow enough for the test";
    effect().closeEditor();
    SetWindowPos(parent, nullptr, 0, 0, before.right - before.left, before.bottom - before.top,
                 SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
}

struct BarWidths {
    int button;
    int label;
};

// Every position is taken from what the controls themselves report, so the
// widths are unusual and differ between cases.
TEST_F(EditorPanel, BarPositionsFollowTheControlsOwnGeometry) {
    const BarWidths cases[] = {{137, 53}, {1, 250}, {75, 60}};
    for (const BarWidths& widths : cases) {
        SCOPED_TRACE(testing::Message() << widths.button << " " << widths.label);
        editorHost().setButtonWidth(widths.button);
        editorHost().setLabelWidth(widths.label);
        const size_t first = editorHost().controls().size();
        effect().openEditor(parent);
        const auto controls = editorHost().controls();
        ASSERT_EQ(controls.size(), first + 4);
        FakeControl* button = controls[first];
        FakeControl* presets = controls[first + 1];
        FakeControl* caption = controls[first + 2];
        FakeControl* status = controls[first + 3];
        ASSERT_EQ(button->kind(), FakeControl::Kind::button);
        ASSERT_EQ(presets->kind(), FakeControl::Kind::button);

        EXPECT_EQ(button->x(), 10);
        EXPECT_EQ(button->y(), 10);
        EXPECT_EQ(presets->x(), 10 + widths.button + 4);
        EXPECT_EQ(presets->y(), 10);
        EXPECT_EQ(caption->x(), presets->x() + widths.button + 10);
        EXPECT_EQ(caption->y(), 15);
        EXPECT_EQ(status->x(), caption->x() + widths.label);
        EXPECT_EQ(status->y(), caption->y());
        // Each control's place is asked of the one before it.
        const Calls calls = host.calls();
        for (const char* getter : {".getX", ".getWidth", ".getY"}) {
            EXPECT_TRUE(contains(calls, button->name() + getter)) << getter;
            EXPECT_TRUE(contains(calls, presets->name() + getter)) << getter;
            EXPECT_TRUE(contains(calls, caption->name() + getter)) << getter;
        }
        effect().closeEditor();
        host.clearCalls();
    }
}

TEST_F(EditorPanel, BarControlsAreMadeOnTheParentWithTheirTextsAndTheListener) {
    const HWND owner = parent;
    editorHost().setOwnerWindow(owner);
    effect().openEditor(parent);

    const Calls calls = host.calls();
    ASSERT_FALSE(calls.empty());
    EXPECT_EQ(calls.front(), "editorHost.getOwnerWindow");
    EXPECT_EQ(inside(effect()).ownerWindow(), owner);
    FakeControl* button = editorHost().button(0);
    FakeControl* presets = editorHost().button(1);
    FakeControl* caption = editorHost().label(0);
    FakeControl* status = editorHost().label(1);
    ASSERT_TRUE(button != nullptr && presets != nullptr && caption != nullptr && status != nullptr);
    for (FakeControl* control : {button, presets, caption, status}) {
        EXPECT_EQ(control->parent(), parent) << control->name();
        EXPECT_EQ(control->setTextCount(), 1) << control->name();
    }
    EXPECT_EQ(button->text(), "Browse");
    EXPECT_EQ(presets->text(), "Presets");
    EXPECT_EQ(caption->text(), "Status: ");
    for (FakeControl* clickable : {button, presets}) {
        EXPECT_EQ(clickable->listener(), static_cast<pendrel::ARButtonListener*>(&effect()));
    }
    // Labels are made with 0 as the second argument.
    EXPECT_TRUE(contains(calls, "editorHost.createLabel " + pendrel::test::handleText(owner) +
                                    " 0 -> " + caption->name()));
    // The colour goes first, so the text never shows in a stale colour.
    const size_t colour = indexOf(calls, status->name() + ".setTextColor " + hexText(kGreen));
    const size_t text = indexOf(calls, status->name() + ".setText " + kNothingYet);
    EXPECT_LT(colour, calls.size());
    EXPECT_LT(text, calls.size());
    EXPECT_LT(colour, text);
    // The host learns the size by asking; opening never resizes.
    EXPECT_EQ(host.calls("editorHost.resizeEditor"), Calls{});
    EXPECT_TRUE(inside(effect()).editorOpen());
}

struct KeptMessage {
    const char* name;
    void (*before)(PendrelPlugin&);
    COLORREF colour;
    const char* text;
};

TEST_F(EditorPanel, EachOpeningShowsTheKeptMessageInItsColour) {
    const KeptMessage cases[] = {
        {"nothing reported", [](PendrelPlugin&) {}, kGreen, kNothingYet},
        {"a failed load while closed", failLoad, kRed, "Selected file is not a dll!"},
        {"information while closed", [](PendrelPlugin& e) { e.showInfo("kept words"); }, kGreen,
         "kept words"},
        {"an error after information",
         [](PendrelPlugin& e) {
             e.showInfo("first");
             e.showError("second, bad");
         },
         kRed, "second, bad"},
    };
    for (const KeptMessage& message : cases) {
        SCOPED_TRACE(message.name);
        message.before(effect());
        effect().openEditor(parent);
        FakeControl* status = editorHost().controls().back();
        EXPECT_EQ(status->textColor(), message.colour);
        EXPECT_EQ(status->text(), message.text);
        EXPECT_EQ(status->setTextCount(), 1);
        effect().closeEditor();
        // The next case starts from an empty message again.
        effect().showInfo("");
    }
}

// ---- without a plug-in: the container and the size

TEST_F(EditorPanel, WithoutPluginTheContainerIsMadeEmptyBelowTheBar) {
    CreationRecorder recorder;
    ASSERT_TRUE(recorder.hooked());
    effect().openEditor(parent);

    const auto made = recorder.of(L"PENDREL_CONTAINER");
    ASSERT_EQ(made.size(), 1u);
    const Creation& container = made[0];
    EXPECT_EQ(container.window, inside(effect()).containerWindow());
    EXPECT_EQ(container.window, inside(effect()).plugFrame().containerWindow);
    EXPECT_EQ(container.parent, parent);
    EXPECT_EQ(container.instance, GetModuleHandleW(nullptr));
    EXPECT_FALSE(container.hasName);
    EXPECT_EQ(container.x, 0);
    EXPECT_EQ(container.y, 43);
    EXPECT_EQ(container.width, 480);
    EXPECT_EQ(container.height, -1);
    EXPECT_EQ(container.style, WS_CHILD | WS_VISIBLE | WS_CLIPCHILDREN);
    EXPECT_EQ(container.exStyle, static_cast<DWORD>(WS_EX_CONTROLPARENT));

    // What the window manager made of it.
    const HWND window = inside(effect()).containerWindow();
    ASSERT_TRUE(IsWindow(window));
    EXPECT_EQ(GetParent(window), parent);
    EXPECT_EQ(classOf(window), L"PENDREL_CONTAINER");
    EXPECT_EQ(static_cast<DWORD>(GetWindowLongPtrW(window, GWL_STYLE)) &
                  (WS_CHILD | WS_VISIBLE | WS_CLIPCHILDREN | WS_POPUP),
              static_cast<DWORD>(WS_CHILD | WS_VISIBLE | WS_CLIPCHILDREN));
    EXPECT_NE(GetWindowLongPtrW(window, GWL_EXSTYLE) & WS_EX_CONTROLPARENT, 0);
    const RECT where = placement(window);
    EXPECT_EQ(where.left, 0);
    EXPECT_EQ(where.top, 43);
    EXPECT_EQ(where.right - where.left, 480);
    // A negative height comes out as none: the container covers nothing yet.
    EXPECT_LE(where.bottom - where.top, 0);
    EXPECT_EQ(clientSize(window).cx, 480);
    EXPECT_EQ(GetWindow(window, GW_CHILD), nullptr);

    int width = -7;
    int height = -7;
    effect().getEditorSize(&width, &height);
    EXPECT_EQ(width, 480);
    EXPECT_EQ(height, 42);
}

TEST_F(EditorPanel, EveryOpeningMakesANewContainerAndEveryClosingDestroysIt) {
    HWND previous = nullptr;
    for (int opening = 0; opening < 3; ++opening) {
        SCOPED_TRACE(opening);
        effect().openEditor(parent);
        const HWND window = inside(effect()).containerWindow();
        ASSERT_TRUE(IsWindow(window));
        EXPECT_FALSE(previous != nullptr && IsWindow(previous));
        effect().closeEditor();
        EXPECT_FALSE(IsWindow(window));
        // A later resize must not reach a destroyed handle.
        EXPECT_EQ(inside(effect()).containerWindow(), nullptr);
        EXPECT_EQ(inside(effect()).plugFrame().containerWindow, nullptr);
        EXPECT_FALSE(inside(effect()).editorOpen());
        previous = window;
    }
}

// ---- closing

TEST_F(EditorPanel, CloseReleasesTheFourControlsOnceEach) {
    effect().openEditor(parent);
    const auto controls = editorHost().controls();
    ASSERT_EQ(controls.size(), 4u);
    for (FakeControl* control : controls) {
        EXPECT_EQ(control->held(), 1) << control->name();
    }
    effect().closeEditor();
    for (FakeControl* control : controls) {
        EXPECT_EQ(control->releases(), 1) << control->name();
        EXPECT_EQ(control->addRefs(), 0) << control->name();
        EXPECT_TRUE(control->finallyReleased()) << control->name();
    }
    EXPECT_EQ(inside(effect()).browseButton(), nullptr);
    EXPECT_EQ(inside(effect()).presetsButton(), nullptr);
    EXPECT_EQ(inside(effect()).statusCaption(), nullptr);
    EXPECT_EQ(inside(effect()).statusLabel(), nullptr);
    // Nothing reaches a released control: a message after closing is only kept.
    host.clearCalls();
    effect().showError("while closed");
    EXPECT_EQ(host.calls(), Calls{});
    EXPECT_EQ(host.problems(), Calls{});
}

// ---- with a plug-in loaded

TEST_F(EditorPanel, LoadedPluginsNameIsKeptForTheFollowingOpening) {
    load(effect(), "normal");
    ASSERT_NE(inside(effect()).plugin(), nullptr) << inside(effect()).statusText();

    // First opening: the message the load ended with.
    effect().openEditor(parent);
    FakeControl* first = editorHost().controls().back();
    EXPECT_EQ(first->text(), "Fixture normal plugin loaded!");
    EXPECT_EQ(first->textColor(), kGreen);
    EXPECT_EQ(first->setTextCount(), 1);
    EXPECT_EQ(std::string(inside(effect()).statusText()), "Fixture normal");
    effect().closeEditor();

    // Following opening: the name, kept by the first.
    effect().openEditor(parent);
    FakeControl* second = editorHost().controls().back();
    EXPECT_NE(second, first);
    EXPECT_EQ(second->text(), "Fixture normal");
    EXPECT_EQ(second->textColor(), kGreen);
}

struct ViewCase {
    const char* name;
    const char* size; // the fixture's view.size setting; null for its default
    int width;
    int height;
    int hostWidth; // what the host is told: never narrower than the empty panel
};

TEST_F(EditorPanel, ContainerIsMadeSmallThenTakesTheViewsSizeBelowTheBar) {
    const ViewCase cases[] = {
        {"default editor", nullptr, 640, 480, 640},
        {"odd size, narrower than the bar wants", "333,217", 333, 217, 480},
        {"wider than the parent", "1200,90", 1200, 90, 1200},
    };
    for (const ViewCase& view : cases) {
        SCOPED_TRACE(view.name);
        if (view.size != nullptr) {
            journal::setSetting("view.size", view.size);
        }
        load(effect(), "normal");
        ASSERT_NE(inside(effect()).plugin(), nullptr) << inside(effect()).statusText();
        journal::clear();
        {
            CreationRecorder recorder;
            ASSERT_TRUE(recorder.hooked());
            effect().openEditor(parent);
            const auto made = recorder.of(L"PENDREL_CONTAINER");
            ASSERT_EQ(made.size(), 1u);
            EXPECT_EQ(made[0].window, inside(effect()).containerWindow());
            EXPECT_EQ(made[0].parent, parent);
            EXPECT_EQ(made[0].x, 0);
            EXPECT_EQ(made[0].y, 43);
            EXPECT_EQ(made[0].width, 100);
            EXPECT_EQ(made[0].height, 100);
            EXPECT_EQ(made[0].style, WS_CHILD | WS_VISIBLE | WS_CLIPCHILDREN);
            EXPECT_EQ(made[0].exStyle, static_cast<DWORD>(WS_EX_CONTROLPARENT));
            // The view made its window inside the container, at the creation.
            const auto editors = recorder.of(kFixtureEditorClass);
            ASSERT_EQ(editors.size(), 1u);
            EXPECT_EQ(editors[0].parent, inside(effect()).containerWindow());
        }
        const HWND container = inside(effect()).containerWindow();
        ASSERT_TRUE(IsWindow(container));
        EXPECT_EQ(classOf(container), L"PENDREL_CONTAINER");
        // Resized in place: the resize keeps the position below the bar.
        const RECT where = placement(container);
        EXPECT_EQ(where.left, 0);
        EXPECT_EQ(where.top, 43);
        EXPECT_EQ(where.right - where.left, view.width);
        EXPECT_EQ(where.bottom - where.top, view.height);
        EXPECT_EQ(clientSize(container).cx, view.width);
        EXPECT_EQ(clientSize(container).cy, view.height);
        const HWND editor = GetWindow(container, GW_CHILD);
        ASSERT_NE(editor, nullptr);
        EXPECT_EQ(classOf(editor), kFixtureEditorClass);
        EXPECT_EQ(GetWindow(editor, GW_HWNDNEXT), nullptr);
        EXPECT_TRUE(IsWindowVisible(editor));
        EXPECT_EQ(placement(editor).left, 0);
        EXPECT_EQ(placement(editor).top, 0);
        EXPECT_EQ(clientSize(editor).cx, view.width);
        EXPECT_EQ(clientSize(editor).cy, view.height);
        // The view was framed (with a frame of its own, not a part of the
        // effect), then attached to the container as an HWND.
        const Steinberg::IPlugFrame* own = inside(*inside(effect()).plugin()).frame().get();
        ASSERT_NE(own, nullptr);
        EXPECT_NE(own, static_cast<Steinberg::IPlugFrame*>(&inside(effect()).plugFrame()));
        const int framed = journal::indexOf("view.setFrame frame=" + journal::pointerText(own));
        const int attached = journal::indexOf(
            "view.attached parent=" + journal::pointerText(container) + " type=HWND");
        EXPECT_GE(framed, 0) << journal::dump();
        EXPECT_GT(attached, framed) << journal::dump();

        int width = 0;
        int height = 0;
        effect().getEditorSize(&width, &height);
        EXPECT_EQ(width, view.hostWidth);
        EXPECT_EQ(height, view.height + 43);
        // Opening leaves sizing the host window to the host.
        EXPECT_EQ(host.calls("editorHost.resizeEditor"), Calls{});

        effect().closeEditor();
        effect().shutdown();
        journal::clearSettings();
        host.clearCalls();
    }
}

TEST_F(EditorPanel, EditorSizeWithAPluginButNoViewIsTheLastViewSize) {
    load(effect(), "normal");
    ASSERT_NE(inside(effect()).plugin(), nullptr);
    int width = 0;
    int height = 0;
    // Not opened since the load: no view has told its size yet.
    effect().getEditorSize(&width, &height);
    EXPECT_EQ(width, 480);
    EXPECT_EQ(height, 42);

    journal::setSetting("view.size", "512,256");
    effect().openEditor(parent);
    effect().closeEditor();
    ASSERT_EQ(inside(*inside(effect()).plugin()).view(), nullptr);
    effect().getEditorSize(&width, &height);
    EXPECT_EQ(width, 512);
    EXPECT_EQ(height, 256 + 43);
}

// The container holds our parameter panel and takes its size; the host is
// told that size plus the bar.
TEST_F(EditorPanel, PluginWithoutViewGetsTheParameterPanelAndItsNameKept) {
    load(effect(), "no_view");
    ASSERT_NE(inside(effect()).plugin(), nullptr) << inside(effect()).statusText();
    CreationRecorder recorder;
    effect().openEditor(parent);
    const auto made = recorder.of(L"PENDREL_CONTAINER");
    ASSERT_EQ(made.size(), 1u);
    const auto panels = recorder.of(L"PENDREL_GENERIC_PANEL");
    ASSERT_EQ(panels.size(), 1u);
    EXPECT_EQ(panels[0].parent, inside(effect()).containerWindow());
    const HWND panel = GetWindow(inside(effect()).containerWindow(), GW_CHILD);
    ASSERT_EQ(panel, panels[0].window);
    EXPECT_EQ(placement(panel).left, 0);
    EXPECT_EQ(placement(panel).top, 0);
    const SIZE size = clientSize(panel);
    EXPECT_GT(size.cx, 300);
    EXPECT_GT(size.cy, 0);
    EXPECT_EQ(clientSize(inside(effect()).containerWindow()).cx, size.cx);
    EXPECT_EQ(clientSize(inside(effect()).containerWindow()).cy, size.cy);
    EXPECT_EQ(editorHost().controls().back()->text(), "Fixture no_view plugin loaded!");
    EXPECT_EQ(std::string(inside(effect()).statusText()), "Fixture no_view");
    int width = 0;
    int height = 0;
    effect().getEditorSize(&width, &height);
    EXPECT_EQ(width, size.cx);
    EXPECT_EQ(height, size.cy + 43);
    effect().closeEditor();
    EXPECT_FALSE(IsWindow(panel));
    EXPECT_EQ(journal::countOf("view."), 0) << journal::dump();
}

struct ClosingCase {
    const char* fixture;
    bool attaches;
};

// The view is taken out at closing: an attached one is unframed and removed,
// one whose attached failed is only released; both are gone afterwards and the
// container is destroyed either way.
TEST_F(EditorPanel, ClosingRemovesOnlyAnAttachedViewAndReleasesEither) {
    const ClosingCase cases[] = {{"normal", true}, {"view_attach_fails", false}};
    for (const ClosingCase& c : cases) {
        SCOPED_TRACE(c.fixture);
        load(effect(), c.fixture);
        ASSERT_NE(inside(effect()).plugin(), nullptr) << inside(effect()).statusText();
        effect().openEditor(parent);
        const HWND container = inside(effect()).containerWindow();
        EXPECT_EQ(inside(*inside(effect()).plugin()).viewAttached(), c.attaches);
        EXPECT_EQ(journal::counter("objects.view"), 1);
        // Sized from the view even when it did not attach.
        EXPECT_EQ(clientSize(container).cx, 640);
        EXPECT_EQ(clientSize(container).cy, 480);
        journal::clear();

        effect().closeEditor();
        EXPECT_EQ(journal::countOf("view.removed"), c.attaches ? 1 : 0) << journal::dump();
        EXPECT_EQ(journal::countOf("view.setFrame frame=0x0"), c.attaches ? 1 : 0)
            << journal::dump();
        EXPECT_EQ(journal::counter("objects.view"), 0) << journal::dump();
        EXPECT_EQ(inside(*inside(effect()).plugin()).view(), nullptr);
        EXPECT_FALSE(inside(*inside(effect()).plugin()).viewAttached());
        EXPECT_FALSE(IsWindow(container));
        for (FakeControl* control : editorHost().controls()) {
            EXPECT_TRUE(control->finallyReleased()) << control->name();
            EXPECT_EQ(control->releases(), 1) << control->name();
        }
        effect().shutdown();
    }
}

} // namespace
