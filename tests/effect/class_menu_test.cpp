// The menu of a module's effects, answered by a second thread as a user would
// answer it: with the keyboard, or Escape.
#include "effect/editor/class_menu.h"

#include "lock_waiter.h"
#include "test_window.h"
#include "watchdog.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace pendrel;
using namespace pendrel::test;

// The popup menu this process shows, once it is there (a generous bound).
HWND waitForMenu() {
    for (int polls = 0; polls < 10000; ++polls) {
        if (HWND found = shownPopupMenu()) {
            return found;
        }
        Sleep(1);
    }
    return nullptr;
}

// What the menu shows, item by item: its text ("-" for a separator) and a
// leading "[x] " when it has its check mark.
std::vector<std::wstring> shownItems(HWND menuWindow) {
    std::vector<std::wstring> items;
    const auto menu = reinterpret_cast<HMENU>(SendMessageW(menuWindow, MN_GETHMENU, 0, 0));
    for (int i = 0; menu != nullptr && i < GetMenuItemCount(menu); ++i) {
        wchar_t text[160] = {};
        MENUITEMINFOW info{};
        info.cbSize = sizeof(info);
        info.fMask = MIIM_FTYPE | MIIM_STATE | MIIM_STRING;
        info.dwTypeData = text;
        info.cch = 160;
        GetMenuItemInfoW(menu, static_cast<UINT>(i), TRUE, &info);
        if ((info.fType & MFT_SEPARATOR) != 0) {
            items.emplace_back(L"-");
        } else {
            items.emplace_back(std::wstring((info.fState & MFS_CHECKED) != 0 ? L"[x] " : L"") +
                               text);
        }
    }
    return items;
}

struct Answer {
    const char* name;
    std::vector<MenuEntry> entries;
    std::vector<WPARAM> keys;
    std::vector<std::wstring> shown;
    // Zero-based index into the names, or -1 when the menu is cancelled.
    int expected;
};

// Effects first in their order, then the instruments below a separator and
// marked as such; the class loaded now has its check mark; the answer is the
// index in the caller's list, whatever place the menu gave the entry.
TEST(ClassMenu, KeyboardChoosesAndEscapeCancels) {
    const std::vector<MenuEntry> effects{{"Fixture A", false, false},
                                         {"Fixture B \xC3\xA9", false, false},
                                         {"Fixture C", false, false}};
    const std::vector<MenuEntry> mixed{{"Fixture A", false, false},
                                       {"Fixture S", true, true},
                                       {"Fixture B", false, false},
                                       {"Fixture T \xC3\xA9", true, false}};
    const std::vector<std::wstring> mixedShown{L"Fixture A", L"Fixture B", L"-",
                                               L"[x] Fixture S (instrument)",
                                               L"Fixture T \u00E9 (instrument)"};
    const std::vector<MenuEntry> synths{{"Fixture S", true, false}, {"Fixture T", true, true}};
    const Answer answers[] = {
        {"second",
         effects,
         {VK_DOWN, VK_DOWN, VK_RETURN},
         {L"Fixture A", L"Fixture B \u00E9", L"Fixture C"},
         1},
        {"first",
         effects,
         {VK_DOWN, VK_RETURN},
         {L"Fixture A", L"Fixture B \u00E9", L"Fixture C"},
         0},
        {"escape", effects, {VK_ESCAPE}, {L"Fixture A", L"Fixture B \u00E9", L"Fixture C"}, -1},
        // The keyboard passes over the separator.
        {"second effect", mixed, {VK_DOWN, VK_DOWN, VK_RETURN}, mixedShown, 2},
        {"first instrument", mixed, {VK_DOWN, VK_DOWN, VK_DOWN, VK_RETURN}, mixedShown, 1},
        {"last instrument", mixed, {VK_DOWN, VK_DOWN, VK_DOWN, VK_DOWN, VK_RETURN}, mixedShown, 3},
        {"instruments only",
         synths,
         {VK_DOWN, VK_RETURN},
         {L"Fixture S (instrument)", L"[x] Fixture T (instrument)"},
         0},
    };
    const HWND owner = programParentWindow();
    Watchdog dog(60000, "the menu of effects answered from a second thread");
    for (const Answer& answer : answers) {
        SCOPED_TRACE(answer.name);
        bool shown = false;
        std::vector<std::wstring> items;
        Worker user([&] {
            const HWND menu = waitForMenu();
            shown = menu != nullptr;
            if (menu != nullptr) {
                items = shownItems(menu);
            }
            for (WPARAM key : answer.keys) {
                PostMessageW(menu != nullptr ? menu : owner, WM_KEYDOWN, key, 0);
            }
            if (menu == nullptr) {
                PostMessageW(owner, WM_CANCELMODE, 0, 0);
            }
        });
        const int chosen = chooseFromMenu(owner, POINT{10, 43}, answer.entries);
        user.join();
        EXPECT_TRUE(shown) << "no menu appeared";
        EXPECT_EQ(items, answer.shown);
        EXPECT_EQ(chosen, answer.expected);
    }
}

TEST(ClassMenu, NoNamesShowNoMenu) {
    EXPECT_EQ(chooseFromMenu(programParentWindow(), POINT{0, 0}, std::vector<MenuEntry>{}), -1);
}

} // namespace
