// What a second thread needs to answer the effect's popup menus and dialogs as
// a user would: finding them, reading them, and bounded waits for them.
#pragma once

#include <windows.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

namespace host {

class ControlWindow;

std::wstring windowText(HWND window);
// The host's own control (a button) with this text among the children of
// `area`, or null.
ControlWindow* controlByText(HWND area, const std::wstring& text);
bool ofThisProcess(HWND window);
// The dialog windows ("#32770") of a thread.
std::vector<HWND> dialogsOf(DWORD thread);
// The visible popup menu of this process, or null.
HWND shownMenu();
// A menu's entries as it reads them (UTF-8); a separator is an empty text.
std::vector<std::string> menuItems(HWND menuWindow);
// Escape, then cancel mode, until the menu has gone or the tries run out.
void closeMenu(HWND menu, const std::atomic<bool>& stop);

// Polls `condition` until it holds; false when `bound` ran out first.
template <class Condition> bool waitFor(std::chrono::milliseconds bound, Condition condition) {
    const auto deadline = std::chrono::steady_clock::now() + bound;
    while (!condition()) {
        if (std::chrono::steady_clock::now() >= deadline) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

} // namespace host
