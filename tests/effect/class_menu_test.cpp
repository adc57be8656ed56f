// The menu of a module's effects, answered by a second thread as a user would
// answer it: with the keyboard, or Escape.
#include "effect/editor/class_menu.h"

#include "lock_waiter.h"
#include "test_window.h"
#include "watchdog.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using namespace pendrel;
using namespace pendrel::test;

// The popup menu this process shows, once it is there (a generous bound).
HWND waitForMenu() {
    for (int polls = 0; polls < 10000; ++polls) {
        HWND found = nullptr;
        for (HWND menu = FindWindowExW(nullptr, nullptr, L"#32768", nullptr); menu != nullptr;
             menu = FindWindowExW(nullptr, menu, L"#32768", nullptr)) {
            DWORD process = 0;
            GetWindowThreadProcessId(menu, &process);
            if (process == GetCurrentProcessId() && IsWindowVisible(menu)) {
                found = menu;
            }
        }
        if (found != nullptr) {
            return found;
        }
        Sleep(1);
    }
    return nullptr;
}

struct Answer {
    const char* name;
    std::vector<WPARAM> keys;
    int expected;
};

TEST(ClassMenu, KeyboardChoosesAndEscapeCancels) {
    const std::vector<std::string> names{"Fixture A", "Fixture B \xC3\xA9", "Fixture C"};
    const Answer answers[] = {
        {"second", {VK_DOWN, VK_DOWN, VK_RETURN}, 1},
        {"first", {VK_DOWN, VK_RETURN}, 0},
        {"escape", {VK_ESCAPE}, -1},
    };
    const HWND owner = programParentWindow();
    Watchdog dog(60000, "the menu of effects answered from a second thread");
    for (const Answer& answer : answers) {
        SCOPED_TRACE(answer.name);
        bool shown = false;
        Worker user([&] {
            const HWND menu = waitForMenu();
            shown = menu != nullptr;
            for (WPARAM key : answer.keys) {
                PostMessageW(menu != nullptr ? menu : owner, WM_KEYDOWN, key, 0);
            }
            if (menu == nullptr) {
                PostMessageW(owner, WM_CANCELMODE, 0, 0);
            }
        });
        const int chosen = chooseFromMenu(owner, POINT{10, 43}, names);
        user.join();
        EXPECT_TRUE(shown) << "no menu appeared";
        EXPECT_EQ(chosen, answer.expected);
    }
}

TEST(ClassMenu, NoNamesShowNoMenu) {
    EXPECT_EQ(chooseFromMenu(programParentWindow(), POINT{0, 0}, {}), -1);
}

} // namespace
