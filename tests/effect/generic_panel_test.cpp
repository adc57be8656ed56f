// Our parameter panel for a plug-in without a view, as the user works it:
// real common controls in our real container, a plug-in with parameters of
// every kind; and how a view is embedded: asked for HWND, told the display
// scale and given a parent of its size before attached.
#include "effect/editor/embed_view.h"
#include "effect/editor/generic_panel.h"
#include "loading_effect.h"
#include "test_window.h"
#include "watchdog.h"

#include <commctrl.h>

#include <algorithm>
#include <cstring>
#include <iterator>
#include <map>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace pendrel;
using namespace pendrel::test;
using Steinberg::Vst::ParamID;
using Steinberg::Vst::ParamValue;

constexpr ParamID kGain = 100;
constexpr ParamID kTone = 101;
constexpr ParamID kLevel = 102;
constexpr ParamID kMode = 103;

std::wstring classOf(HWND window) {
    wchar_t name[128] = {};
    GetClassNameW(window, name, 128);
    return name;
}

std::wstring textOf(HWND window) {
    wchar_t text[256] = {};
    GetWindowTextW(window, text, 256);
    return text;
}

// The panel's children as the system holds them, row by row (by their place).
struct ShownRow {
    std::wstring title;
    HWND control = nullptr;
    HWND value = nullptr;
};

std::vector<ShownRow> shownRows(HWND panel) {
    std::map<int, std::vector<HWND>> byRow;
    for (HWND child = GetWindow(panel, GW_CHILD); child != nullptr;
         child = GetWindow(child, GW_HWNDNEXT)) {
        RECT rect{};
        GetWindowRect(child, &rect);
        MapWindowPoints(HWND_DESKTOP, panel, reinterpret_cast<POINT*>(&rect), 2);
        byRow[rect.top / kPanelRowHeight].push_back(child);
    }
    std::vector<ShownRow> rows;
    for (auto& [index, children] : byRow) {
        std::sort(children.begin(), children.end(), [](HWND a, HWND b) {
            RECT ra{}, rb{};
            GetWindowRect(a, &ra);
            GetWindowRect(b, &rb);
            return ra.left < rb.left;
        });
        ShownRow row;
        row.title = textOf(children.front());
        if (children.size() == 3) {
            row.control = children[1];
        }
        row.value = children.back();
        rows.push_back(row);
    }
    return rows;
}

class ParameterPanel : public LoadingEffect {
protected:
    void SetUp() override {
        LoadingEffect::SetUp();
        ASSERT_NE(parent.handle(), nullptr);
        face()->openEditor(parent.handle());
        ASSERT_TRUE(load("parameter_kinds", true)) << journal::dump();
        panel = dynamic_cast<GenericPanel*>(inside(*loaded()).embedding().get());
        ASSERT_NE(panel, nullptr);
        ASSERT_EQ(GetParent(panel->window()), inside(effect()).containerWindow());
        controller = inside(*loaded()).controller().get();
    }
    void TearDown() override {
        if (face() != nullptr) {
            face()->closeEditor();
            face()->shutdown();
        }
        EXPECT_EQ(journal::counter("objects"), 0) << journal::dump();
        LoadingEffect::TearDown();
    }

    // The controller's own text for a value, with the units the panel adds.
    std::wstring textFor(ParamID id, ParamValue value, const wchar_t* units = L"") {
        Steinberg::Vst::String128 text{};
        EXPECT_EQ(controller->getParamStringByValue(id, value, text), Steinberg::kResultOk);
        std::wstring shown(reinterpret_cast<const wchar_t*>(text));
        return *units != 0 ? shown + L" " + units : shown;
    }
    ShownRow row(size_t index) {
        const std::vector<ShownRow> rows = shownRows(panel->window());
        return index < rows.size() ? rows[index] : ShownRow{};
    }
    void runBlock() {
        std::vector<float> buffer(4 * 64, 0.25f);
        float* in[2] = {buffer.data(), buffer.data() + 64};
        float* out[2] = {buffer.data() + 128, buffer.data() + 192};
        face()->processAudio(in, out, 64);
    }

    ParentWindow parent;
    GenericPanel* panel = nullptr;
    Steinberg::Vst::IEditController* controller = nullptr;
};

TEST_F(ParameterPanel, RowsAndControlsFollowTheParameterTable) {
    struct Expected {
        const wchar_t* title;
        const wchar_t* controlClass; // null: shown without a control
        ParamID id;
        ParamValue value;
        const wchar_t* units;
    };
    const Expected table[] = {
        {L"Gain", TRACKBAR_CLASSW, kGain, 0.5, L"x"},
        {L"Tone", TRACKBAR_CLASSW, kTone, 0.25, L""},
        {L"Level", nullptr, kLevel, 0.0, L""},
        {L"Mode", L"ComboBox", kMode, 0.0, L""},
    };
    const std::vector<ShownRow> rows = shownRows(panel->window());
    ASSERT_EQ(rows.size(), std::size(table)) << "the hidden parameter has no row";
    EXPECT_EQ(panel->rowCount(), std::size(table));
    for (size_t i = 0; i < rows.size(); ++i) {
        const Expected& expected = table[i];
        SCOPED_TRACE(testing::Message() << "row " << i);
        EXPECT_EQ(rows[i].title, expected.title);
        EXPECT_EQ(textOf(rows[i].value), textFor(expected.id, expected.value, expected.units));
        if (expected.controlClass == nullptr) {
            EXPECT_EQ(rows[i].control, nullptr);
            continue;
        }
        ASSERT_NE(rows[i].control, nullptr);
        EXPECT_EQ(_wcsicmp(classOf(rows[i].control).c_str(), expected.controlClass), 0);
    }
    // The trackbars stand at the values; the list holds the step labels.
    EXPECT_EQ(SendMessageW(rows[0].control, TBM_GETPOS, 0, 0), kTrackbarSteps / 2);
    EXPECT_EQ(SendMessageW(rows[1].control, TBM_GETPOS, 0, 0), kTrackbarSteps / 4);
    const HWND modes = rows[3].control;
    ASSERT_EQ(SendMessageW(modes, CB_GETCOUNT, 0, 0), 3);
    const wchar_t* labels[] = {L"Soft", L"Medium", L"Hard"};
    for (int i = 0; i < 3; ++i) {
        wchar_t item[64] = {};
        SendMessageW(modes, CB_GETLBTEXT, i, reinterpret_cast<LPARAM>(item));
        EXPECT_STREQ(item, labels[i]);
    }
    EXPECT_EQ(SendMessageW(modes, CB_GETCURSEL, 0, 0), 0);
    // Four rows fit: no scroll bar, and the host area is the panel plus the bar.
    EXPECT_EQ(panel->size().cy, 4 * kPanelRowHeight);
    EXPECT_EQ(GetWindowLongPtrW(panel->window(), GWL_STYLE) & WS_VSCROLL, 0);
    EXPECT_EQ(clientSize(inside(effect()).containerWindow()),
              (ClientSize{panel->size().cx, panel->size().cy}));
    EXPECT_EQ(host.editorHost().lastWidth(), panel->size().cx);
    EXPECT_EQ(host.editorHost().lastHeight(), panel->size().cy + 43);
}

// The user's change goes the way an edit in the plug-in's own editor goes:
// into the controller, through the host context to the processor with the next
// block, and from the processor into the saved state.
TEST_F(ParameterPanel, UserChangesReachTheProcessorWithTheNextBlockAndTheSavedState) {
    const HWND gain = row(0).control;
    const HWND modes = row(3).control;
    ASSERT_NE(gain, nullptr);
    ASSERT_NE(modes, nullptr);
    runBlock();
    journal::clear();

    // The keys a user presses on the focused trackbar: to its end, and let go.
    SendMessageW(gain, WM_KEYDOWN, VK_END, 0);
    SendMessageW(gain, WM_KEYUP, VK_END, 0);
    EXPECT_EQ(controller->getParamNormalized(kGain), 1.0);
    EXPECT_EQ(textOf(row(0).value), textFor(kGain, 1.0, L"x"));
    // The user picks the last step from the list.
    SendMessageW(modes, CB_SETCURSEL, 2, 0);
    SendMessageW(panel->window(), WM_COMMAND, MAKEWPARAM(GetDlgCtrlID(modes), CBN_SELCHANGE),
                 reinterpret_cast<LPARAM>(modes));
    EXPECT_EQ(controller->getParamNormalized(kMode), 1.0);
    EXPECT_EQ(textOf(row(3).value), L"Hard");
    EXPECT_EQ(journal::countOf("processor.process"), 0);

    runBlock();
    const std::vector<std::string> blocks = journal::matching("processor.process");
    ASSERT_EQ(blocks.size(), 1u) << journal::dump();
    EXPECT_NE(blocks[0].find(" p100=[0@1]"), std::string::npos) << blocks[0];
    EXPECT_NE(blocks[0].find(" p103=[0@1]"), std::string::npos) << blocks[0];
    // Only the last value of the gesture travels, once.
    EXPECT_EQ(blocks[0].find("p100=[0@1,"), std::string::npos) << blocks[0];

    // The saved component state holds the gain the processor now plays with.
    void* data = nullptr;
    const int size = face()->getStateChunk(&data);
    ASSERT_GE(size, 1300 + 16);
    double savedGain = 0;
    std::memcpy(&savedGain, static_cast<const char*>(data) + 1300, sizeof savedGain);
    EXPECT_EQ(savedGain, 1.0);
}

// Values the controller takes by other ways (a meter the processor writes, a
// restore, the plug-in itself) show once the panel is refreshed; a row the
// user holds is left alone.
TEST_F(ParameterPanel, RefreshShowsWhatTheControllerHoldsNow) {
    const std::wstring levelBefore = textOf(row(2).value);
    ASSERT_EQ(controller->setParamNormalized(kLevel, 0.75), Steinberg::kResultOk);
    ASSERT_EQ(controller->setParamNormalized(kTone, 0.9), Steinberg::kResultOk);
    ASSERT_EQ(controller->setParamNormalized(kMode, 0.5), Steinberg::kResultOk);
    EXPECT_EQ(textOf(row(2).value), levelBefore) << "shown before any refresh";

    panel->refresh();
    EXPECT_EQ(textOf(row(2).value), textFor(kLevel, 0.75));
    EXPECT_EQ(textOf(row(1).value), textFor(kTone, 0.9));
    EXPECT_EQ(SendMessageW(row(1).control, TBM_GETPOS, 0, 0), 900);
    EXPECT_EQ(SendMessageW(row(3).control, CB_GETCURSEL, 0, 0), 1);
    EXPECT_EQ(textOf(row(3).value), L"Medium");

    // A drag in progress (pressed, not yet let go) is not pulled back.
    const HWND gain = row(0).control;
    SendMessageW(gain, WM_KEYDOWN, VK_HOME, 0);
    ASSERT_EQ(SendMessageW(gain, TBM_GETPOS, 0, 0), 0);
    controller->setParamNormalized(kGain, 0.8);
    panel->refresh();
    EXPECT_EQ(SendMessageW(gain, TBM_GETPOS, 0, 0), 0);
    SendMessageW(gain, WM_KEYUP, VK_HOME, 0);
    panel->refresh();
    EXPECT_EQ(SendMessageW(gain, TBM_GETPOS, 0, 0), 800);
}

// What the plug-in tells the host about its parameters reaches the panel
// through the effect's timer: new titles, a parameter hidden or shown, a
// changed program list build the rows again (and the host's window follows
// their number); changed values show anew even where the number stayed. A
// change the plug-in does not tell of is not looked for.
TEST_F(ParameterPanel, TitleValueAndProgramListChangesRefreshTheRows) {
    using Steinberg::int32;
    using Steinberg::Vst::kParamTitlesChanged;
    using Steinberg::Vst::kParamValuesChanged;
    pendrel::PendrelContext& context = inside(*loaded()).hostContext();
    enum class Tell { nothing, titles, values, programList };
    struct Case {
        const char* name;
        std::vector<std::pair<const char*, const char*>> settings; // set before telling
        Tell tell;
        std::vector<std::wstring> titles; // the rows afterwards
        const wchar_t* gainSuffix;        // what the gain's value text ends with
    };
    const Case cases[] = {
        {"renamed, not told",
         {{"controller.title.100", "Drive"}},
         Tell::nothing,
         {L"Gain", L"Tone", L"Level", L"Mode"},
         L" x"},
        {"renamed and one hidden, titles told",
         {{"controller.title.100", "Drive"}, {"controller.hidden.101", "1"}},
         Tell::titles,
         {L"Drive", L"Level", L"Mode"},
         L" x"},
        {"shown again, titles told",
         {},
         Tell::titles,
         {L"Gain", L"Tone", L"Level", L"Mode"},
         L" x"},
        {"program names, program list told",
         {{"controller.title.103", "Program"}},
         Tell::programList,
         {L"Gain", L"Tone", L"Level", L"Program"},
         L" x"},
        {"display changed, values told",
         {{"controller.title.103", "Program"}, {"controller.valueSuffix", " soft"}},
         Tell::values,
         {L"Gain", L"Tone", L"Level", L"Program"},
         L" soft x"},
    };
    auto titlesShown = [&] {
        std::vector<std::wstring> titles;
        for (const ShownRow& shown : shownRows(panel->window())) {
            titles.push_back(shown.title);
        }
        return titles;
    };
    auto endsWith = [](const std::wstring& text, const std::wstring& end) {
        return text.size() >= end.size() &&
               text.compare(text.size() - end.size(), end.size(), end) == 0;
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        journal::clearSettings();
        for (const auto& [key, value] : c.settings) {
            journal::setSetting(key, value);
        }
        journal::clear();
        switch (c.tell) {
        case Tell::nothing:
            break;
        case Tell::titles:
            EXPECT_EQ(context.restartComponent(kParamTitlesChanged), Steinberg::kResultOk);
            break;
        case Tell::values:
            EXPECT_EQ(context.restartComponent(kParamValuesChanged), Steinberg::kResultOk);
            break;
        case Tell::programList:
            EXPECT_EQ(context.notifyProgramListChange(0, 0), Steinberg::kResultOk);
            break;
        }
        // Until what was told shows; a change not told gets a few ticks.
        const bool shown = pumpUntil([&] {
            return c.tell == Tell::nothing
                       ? journal::countOf("controller.getParamNormalized id=100 ") >= 3
                       : titlesShown() == c.titles && endsWith(textOf(row(0).value), c.gainSuffix);
        });
        EXPECT_TRUE(shown) << journal::dump();
        EXPECT_EQ(titlesShown(), c.titles);
        EXPECT_EQ(panel->rowCount(), c.titles.size());
        EXPECT_TRUE(endsWith(textOf(row(0).value), c.gainSuffix)) << textOf(row(0).value);
        // The container and the host's window hold the rows, and the bar.
        const LONG height = static_cast<LONG>(c.titles.size()) * kPanelRowHeight;
        EXPECT_EQ(panel->size().cy, height);
        EXPECT_EQ(clientSize(inside(effect()).containerWindow()),
                  (ClientSize{panel->size().cx, height}));
        EXPECT_EQ(host.editorHost().lastHeight(), height + 43);
    }
    // The rebuilt rows still edit: the user's change reaches the controller.
    const HWND gain = row(0).control;
    ASSERT_NE(gain, nullptr);
    SendMessageW(gain, WM_KEYDOWN, VK_END, 0);
    SendMessageW(gain, WM_KEYUP, VK_END, 0);
    EXPECT_EQ(controller->getParamNormalized(kGain), 1.0);
}

// A meter: the processor writes the read-only level each block; the effect's
// window-thread timer hands it to the controller and refreshes the panel, with
// no call from the host but its message loop.
TEST_F(ParameterPanel, AMeterWrittenByTheProcessorShowsUpWithinAFewTimerTicks) {
    const std::wstring before = textOf(row(2).value);
    runBlock();
    ASSERT_TRUE(pumpUntil([&] { return textOf(row(2).value) != before; }))
        << "the level never changed on the panel";
    EXPECT_EQ(textOf(row(2).value), textFor(kLevel, controller->getParamNormalized(kLevel)));
    EXPECT_GT(controller->getParamNormalized(kLevel), 0.0);
}

// On a display of 200 % every length doubles, the font's too.
TEST_F(ParameterPanel, LaidOutForTheDisplayScale) {
    std::unique_ptr<GenericPanel> doubled = GenericPanel::create(
        loaded()->calls(), parent.handle(), inside(*loaded()).controller(), nullptr, 2.0f);
    ASSERT_NE(doubled, nullptr);
    EXPECT_EQ(doubled->size().cx, 2 * panel->size().cx);
    EXPECT_EQ(doubled->size().cy, 2 * panel->size().cy);
    const HWND title = GetWindow(doubled->window(), GW_CHILD);
    const HWND plainTitle = GetWindow(panel->window(), GW_CHILD);
    ASSERT_TRUE(title != nullptr && plainTitle != nullptr);
    EXPECT_EQ(clientSize(title).height, 2 * clientSize(plainTitle).height);
    LOGFONTW font{}, plainFont{};
    GetObjectW(reinterpret_cast<HFONT>(SendMessageW(title, WM_GETFONT, 0, 0)), sizeof font, &font);
    GetObjectW(reinterpret_cast<HFONT>(SendMessageW(plainTitle, WM_GETFONT, 0, 0)),
               sizeof plainFont, &plainFont);
    EXPECT_EQ(font.lfHeight, 2 * plainFont.lfHeight);
    // Without a handler nothing is sent to the host, and nothing breaks.
    const HWND gain = shownRows(doubled->window()).at(0).control;
    SendMessageW(gain, WM_KEYDOWN, VK_END, 0);
    SendMessageW(gain, WM_KEYUP, VK_END, 0);
    EXPECT_EQ(controller->getParamNormalized(kGain), 1.0);
}

TEST_F(ParameterPanel, ClosingTakesThePanelDownAndOpeningBuildsItAgain) {
    const HWND first = panel->window();
    face()->closeEditor();
    EXPECT_FALSE(IsWindow(first));
    EXPECT_EQ(inside(*loaded()).embedding(), nullptr);
    face()->openEditor(parent.handle());
    auto* again = dynamic_cast<GenericPanel*>(inside(*loaded()).embedding().get());
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(again->rowCount(), 4u);
    int width = 0, height = 0;
    face()->getEditorSize(&width, &height);
    EXPECT_EQ(width, again->size().cx);
    EXPECT_EQ(height, again->size().cy + 43);
}

// The panel open, nothing loaded yet: each test loads its plug-in.
class OpenPanel : public LoadingEffect {
protected:
    void SetUp() override {
        LoadingEffect::SetUp();
        ASSERT_NE(parent.handle(), nullptr);
        face()->openEditor(parent.handle());
    }
    void TearDown() override {
        if (face() != nullptr) {
            face()->closeEditor();
            face()->shutdown();
        }
        LoadingEffect::TearDown();
    }
    ParentWindow parent;
};

// A controller that takes a value only once a block has carried it to its
// processor (it answers the old one until then), with the host stopped (the
// timer's flush carries it) or playing: the row shows the plug-in's own text
// for the value set at once, is not pulled back while the controller still
// answers the old one, and follows the plug-in when it reports the value, and
// later another one.
struct FollowCase {
    const char* name;
    bool playing;
};

void PrintTo(const FollowCase& c, std::ostream* os) {
    *os << c.name;
}

class FollowingPanel : public OpenPanel, public testing::WithParamInterface<FollowCase> {
protected:
    // What carries the pending edits to the processor: the host's block, or
    // the timer while none comes.
    void deliver() {
        if (GetParam().playing) {
            std::vector<float> buffer(4 * 64, 0.25f);
            float* in[2] = {buffer.data(), buffer.data() + 64};
            float* out[2] = {buffer.data() + 128, buffer.data() + 192};
            face()->processAudio(in, out, 64);
        }
    }
};

TEST_P(FollowingPanel, ShowsWhatWasSetAndFollowsWhatThePluginReportsLater) {
    ASSERT_TRUE(load("controller_after_block", true)) << journal::dump();
    auto* panel = dynamic_cast<GenericPanel*>(inside(*loaded()).embedding().get());
    ASSERT_NE(panel, nullptr);
    Steinberg::Vst::IEditController* controller = inside(*loaded()).controller().get();
    auto text = [controller](ParamValue value) {
        Steinberg::Vst::String128 shown{};
        controller->getParamStringByValue(kGain, value, shown);
        return std::wstring(reinterpret_cast<const wchar_t*>(shown)) + L" x";
    };
    const ShownRow gain = shownRows(panel->window()).at(0);
    ASSERT_NE(gain.control, nullptr);
    ASSERT_EQ(textOf(gain.value), text(0.5));

    SendMessageW(gain.control, WM_KEYDOWN, VK_END, 0);
    SendMessageW(gain.control, WM_KEYUP, VK_END, 0);
    ASSERT_EQ(controller->getParamNormalized(kGain), 0.5) << "taken only after a block";
    EXPECT_EQ(textOf(gain.value), text(1.0));
    panel->refresh();
    EXPECT_EQ(textOf(gain.value), text(1.0)) << "pulled back to the controller's old answer";
    EXPECT_EQ(SendMessageW(gain.control, TBM_GETPOS, 0, 0), kTrackbarSteps);

    deliver();
    ASSERT_TRUE(pumpUntil([] {
        return journal::indexOf("controller.getParamNormalized id=100 value=1") >= 0;
    })) << journal::dump();
    EXPECT_EQ(textOf(gain.value), text(1.0));
    EXPECT_EQ(SendMessageW(gain.control, TBM_GETPOS, 0, 0), kTrackbarSteps);

    // The processor moves on by another way than the panel (automation, the
    // plug-in's own editor): the row follows once the plug-in reports it.
    inside(*loaded()).hostContext().performEdit(kGain, 0.2);
    deliver();
    EXPECT_TRUE(pumpUntil([&] { return textOf(gain.value) == text(0.2); }))
        << "shows " << std::string(textOf(gain.value).begin(), textOf(gain.value).end());
    EXPECT_EQ(SendMessageW(gain.control, TBM_GETPOS, 0, 0), kTrackbarSteps / 5);
}

INSTANTIATE_TEST_SUITE_P(Hosts, FollowingPanel,
                         testing::Values(FollowCase{"Stopped", false}, FollowCase{"Playing", true}),
                         [](const auto& test) { return std::string(test.param.name); });

// Top of a window in its parent's client area.
int topIn(HWND window, HWND parent) {
    RECT rect{};
    GetWindowRect(window, &rect);
    MapWindowPoints(HWND_DESKTOP, parent, reinterpret_cast<POINT*>(&rect), 2);
    return rect.top;
}

// More rows than fit: the panel stops growing and scrolls its rows instead.
TEST_F(OpenPanel, PanelOfManyParametersStopsGrowingAndScrolls) {
    ASSERT_TRUE(load("many_parameters", true)) << journal::dump();
    auto* panel = dynamic_cast<GenericPanel*>(inside(*loaded()).embedding().get());
    ASSERT_NE(panel, nullptr);
    const HWND window = panel->window();
    ASSERT_EQ(panel->rowCount(), 42u);
    EXPECT_EQ(panel->size().cy, kPanelMaxHeight);
    EXPECT_NE(GetWindowLongPtrW(window, GWL_STYLE) & WS_VSCROLL, 0);
    EXPECT_EQ(clientSize(window).width, kPanelWidth) << "the scroll bar takes no room of the rows";
    EXPECT_EQ(host.editorHost().lastHeight(), kPanelMaxHeight + 43);

    // The first and the last title, by their texts.
    HWND first = nullptr, last = nullptr;
    for (HWND child = GetWindow(window, GW_CHILD); child != nullptr;
         child = GetWindow(child, GW_HWNDNEXT)) {
        const std::wstring text = textOf(child);
        first = text == L"Gain" ? child : first;
        last = text == L"Extra 40" ? child : last;
    }
    ASSERT_TRUE(first != nullptr && last != nullptr);
    // A parameter of 500 steps gets a trackbar of its steps, not a list of 501.
    const ShownRow manySteps = shownRows(window).at(2);
    EXPECT_EQ(manySteps.title, L"Extra 1");
    ASSERT_NE(manySteps.control, nullptr);
    EXPECT_EQ(_wcsicmp(classOf(manySteps.control).c_str(), TRACKBAR_CLASSW), 0);
    EXPECT_EQ(SendMessageW(manySteps.control, TBM_GETRANGEMAX, 0, 0), 500);
    const int firstTop = topIn(first, window);
    EXPECT_GT(topIn(last, window), kPanelMaxHeight) << "the last row is out of sight at first";

    SendMessageW(window, WM_VSCROLL, MAKEWPARAM(SB_BOTTOM, 0), 0);
    const int hidden = 42 * kPanelRowHeight - kPanelMaxHeight;
    EXPECT_EQ(topIn(first, window), firstTop - hidden);
    EXPECT_GE(topIn(last, window), 0);
    EXPECT_LT(topIn(last, window) + kPanelRowHeight / 2, kPanelMaxHeight);
    // Further down there is nothing: it stays.
    SendMessageW(window, WM_VSCROLL, MAKEWPARAM(SB_LINEDOWN, 0), 0);
    EXPECT_EQ(topIn(first, window), firstTop - hidden);
    // The wheel brings it back up, three rows a notch.
    SendMessageW(window, WM_MOUSEWHEEL, MAKEWPARAM(0, WHEEL_DELTA), 0);
    EXPECT_EQ(topIn(first, window), firstTop - hidden + 3 * kPanelRowHeight);
    SendMessageW(window, WM_VSCROLL, MAKEWPARAM(SB_TOP, 0), 0);
    EXPECT_EQ(topIn(first, window), firstTop);
}

// Three windows a row: the rows end at a bound, and a note says how many more
// there are.
TEST_F(OpenPanel, HugeParameterListIsCutShortWithANote) {
    ASSERT_TRUE(load("huge_parameter_list", true)) << journal::dump();
    auto* panel = dynamic_cast<GenericPanel*>(inside(*loaded()).embedding().get());
    ASSERT_NE(panel, nullptr);
    EXPECT_EQ(panel->rowCount(), kPanelMaxRows);
    const std::vector<ShownRow> rows = shownRows(panel->window());
    ASSERT_EQ(rows.size(), kPanelMaxRows + 1);
    EXPECT_EQ(rows[kPanelMaxRows - 1].title, L"Extra " + std::to_wstring(kPanelMaxRows - 2));
    EXPECT_EQ(rows.back().title,
              std::to_wstring(602 - kPanelMaxRows) + L" more parameters are not shown.");
    EXPECT_EQ(panel->size().cy, kPanelMaxHeight);
}

// ---- a view embedded as a careful host does it

std::string scaleLine(double factor) {
    char line[64];
    std::snprintf(line, sizeof line, "view.setContentScaleFactor factor=%g ", factor);
    return line;
}

TEST_F(OpenPanel, ScaleAndParentSizeComeBeforeAttachedAndADisplayChangeFollows) {
    journal::setSetting("view.size", "333,217");
    ASSERT_TRUE(load("view_scale", true)) << journal::dump();
    const HWND container = inside(effect()).containerWindow();
    const double scale = windowScale(container);

    const int asked = journal::indexOf("view.isPlatformTypeSupported type=HWND result=ok");
    const int framed = journal::indexOf("view.setFrame frame=0x");
    const int scaled = journal::indexOf(scaleLine(scale));
    const int attached =
        journal::indexOf("view.attached parent=" + journal::pointerText(container) +
                         " type=HWND parentSize=333x217 ");
    EXPECT_GE(asked, 0) << journal::dump();
    EXPECT_GT(framed, asked) << journal::dump();
    EXPECT_GT(scaled, framed) << journal::dump();
    EXPECT_GT(attached, scaled) << journal::dump();
    EXPECT_LT(journal::indexOf("view.getSize"), attached) << journal::dump();

    // The top-level window moves to a display of 150 %, then back.
    RECT suggested{0, 0, 1000, 800};
    SendMessageW(parent.handle(), WM_DPICHANGED, MAKEWPARAM(144, 144),
                 reinterpret_cast<LPARAM>(&suggested));
    EXPECT_GE(journal::indexOf(scaleLine(1.5)), 0) << journal::dump();
    SendMessageW(parent.handle(), WM_DPICHANGED, MAKEWPARAM(96, 96),
                 reinterpret_cast<LPARAM>(&suggested));
    EXPECT_GT(journal::indexOf(scaleLine(1), journal::indexOf(scaleLine(1.5))), 0)
        << journal::dump();

    // Once the view is taken down, a display change reaches nothing.
    face()->closeEditor();
    const int before = journal::countOf("view.setContentScaleFactor");
    SendMessageW(parent.handle(), WM_DPICHANGED, MAKEWPARAM(192, 192),
                 reinterpret_cast<LPARAM>(&suggested));
    EXPECT_EQ(journal::countOf("view.setContentScaleFactor"), before);
}

// A view that takes no HWND is never attached: it goes, and the parameter
// panel takes its place.
TEST_F(OpenPanel, ViewThatTakesNoHwndIsReplacedByTheParameterPanel) {
    ASSERT_TRUE(load("view_refuses_hwnd", true)) << journal::dump();
    EXPECT_GE(journal::indexOf("view.isPlatformTypeSupported type=HWND result=false"), 0)
        << journal::dump();
    EXPECT_EQ(journal::countOf("view.setFrame"), 0) << journal::dump();
    EXPECT_EQ(journal::countOf("view.attached"), 0) << journal::dump();
    EXPECT_EQ(journal::counter("objects.view"), 0) << "the refused view is kept";
    EXPECT_EQ(inside(*loaded()).view(), nullptr);
    auto* panel = dynamic_cast<GenericPanel*>(inside(*loaded()).embedding().get());
    ASSERT_NE(panel, nullptr);
    EXPECT_EQ(panel->rowCount(), 2u);
    EXPECT_EQ(host.editorHost().lastHeight(), panel->size().cy + 43);
}

// A load on another thread (a host restoring state there) takes the old
// embedding down on that thread: what stays behind in the window thread's
// windows must not call into anything gone. (Windows refuses to remove a
// subclass or destroy a window from another thread; Wine allows both, so here
// the cleanup runs the same-thread way or the fallback alike.) The effect never
// does this any more; the test lends the other thread the plug-in's on purpose.
TEST_F(OpenPanel, EmbeddingEndedOnAnotherThreadLeavesNothingThatCallsIntoIt) {
    // The other thread may send to this one's windows while it waits in join.
    Watchdog dog(60000, "an embedding ended on another thread");
    ASSERT_TRUE(load("view_scale", true)) << journal::dump();
    std::thread([this] {
        PluginThreadLend lend;
        loaded()->removeView();
    }).join();
    EXPECT_EQ(journal::counter("objects.view"), 0);
    pumpMessages();
    const int scaled = journal::countOf("view.setContentScaleFactor");
    RECT suggested{0, 0, 1000, 800};
    SendMessageW(parent.handle(), WM_DPICHANGED, MAKEWPARAM(144, 144),
                 reinterpret_cast<LPARAM>(&suggested));
    EXPECT_EQ(journal::countOf("view.setContentScaleFactor"), scaled);

    ASSERT_TRUE(load("parameter_kinds", true)) << journal::dump();
    const HWND panelWindow =
        dynamic_cast<GenericPanel*>(inside(*loaded()).embedding().get())->window();
    const HWND gain = shownRows(panelWindow).at(0).control;
    std::thread([this] {
        PluginThreadLend lend;
        loaded()->removeView();
    }).join();
    journal::clear();
    SendMessageW(gain, WM_KEYDOWN, VK_END, 0);
    SendMessageW(gain, WM_KEYUP, VK_END, 0);
    SendMessageW(panelWindow, WM_PAINT, 0, 0);
    EXPECT_EQ(journal::countOf("controller."), 0) << journal::dump();
    // The orphaned window goes with the container.
    face()->closeEditor();
    EXPECT_FALSE(IsWindow(panelWindow));
}

// A view without scale support (the plain fixture) is not asked for it, and
// its parent has its size at attached all the same.
TEST_F(OpenPanel, ViewWithoutScaleSupportGetsAParentOfItsSize) {
    journal::setSetting("view.size", "401,199");
    ASSERT_TRUE(load("normal", true)) << journal::dump();
    EXPECT_EQ(journal::countOf("view.setContentScaleFactor"), 0);
    EXPECT_GE(journal::indexOf("view.attached parent=" +
                               journal::pointerText(inside(effect()).containerWindow()) +
                               " type=HWND parentSize=401x199 "),
              0)
        << journal::dump();
}

} // namespace
