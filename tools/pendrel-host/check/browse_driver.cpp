#include "check/browse_driver.h"

#include "formats/file_io.h"
#include "host/window_search.h"

#include <chrono>
#include <initializer_list>

namespace host {

namespace {

// Generous: a dialog under a busy desktop takes its time to come up.
constexpr auto kShowBound = std::chrono::seconds(30);
constexpr auto kCloseBound = std::chrono::seconds(20);
const wchar_t kDialogTitle[] = L"Browse VST3 Plugin";
const char kBrowseFileEntry[] = "Browse for a file...";
constexpr int kFileNameControl = 0x47c;

HWND browseDialog(DWORD thread) {
    for (HWND dialog : dialogsOf(thread)) {
        if (windowText(dialog) == kDialogTitle && IsWindowVisible(dialog) &&
            GetDlgItem(dialog, kFileNameControl) != nullptr &&
            GetDlgItem(dialog, IDOK) != nullptr) {
            return dialog;
        }
    }
    return nullptr;
}

} // namespace

BrowseDriver::BrowseDriver(std::wstring modulePath, std::vector<WPARAM> menuKeys)
    : path(std::move(modulePath)), keys(std::move(menuKeys)), clickingThread(GetCurrentThreadId()),
      worker([this] { run(); }) {}

const BrowseSeen& BrowseDriver::finish() {
    clickReturned = true;
    if (worker.joinable()) {
        worker.join();
    }
    return seen;
}

// The Browse button's menu of installed plug-ins: its "Browse for a file...",
// the second entry from the bottom, reached with the keyboard from below.
bool BrowseDriver::chooseFileEntry() {
    HWND menu = nullptr;
    waitFor(kShowBound, [&] {
        menu = shownMenu();
        return menu != nullptr || clickReturned;
    });
    if (menu == nullptr) {
        return false;
    }
    const std::vector<std::string> items = menuItems(menu);
    if (items.size() < 2 || items[items.size() - 2] != kBrowseFileEntry) {
        closeMenu(menu, clickReturned);
        return false;
    }
    for (WPARAM key : {VK_UP, VK_UP, VK_RETURN}) {
        PostMessageW(menu, WM_KEYDOWN, key, 0);
    }
    return waitFor(kCloseBound, [&] { return !IsWindowVisible(menu) || clickReturned; });
}

void BrowseDriver::run() {
    if (!chooseFileEntry()) {
        dismissDialogs();
        return;
    }
    HWND dialog = nullptr;
    waitFor(kShowBound, [&] {
        dialog = browseDialog(clickingThread);
        return dialog != nullptr || clickReturned;
    });
    if (dialog == nullptr) {
        dismissDialogs();
        return;
    }
    SendMessageW(GetDlgItem(dialog, kFileNameControl), WM_SETTEXT, 0,
                 reinterpret_cast<LPARAM>(path.c_str()));
    // Posted: a message box the click raises would block a sent one.
    PostMessageW(GetDlgItem(dialog, IDOK), BM_CLICK, 0, 0);
    if (!waitFor(kCloseBound, [&] { return !IsWindow(dialog) || clickReturned; })) {
        dismissDialogs();
        return;
    }
    seen.dialog = true;
    if (!keys.empty()) {
        answerMenu();
    }
    // A message box in front of the effect's window, say, would hold the click.
    if (!clickReturned) {
        dismissDialogs();
    }
}

void BrowseDriver::answerMenu() {
    HWND menu = nullptr;
    waitFor(kShowBound, [&] {
        menu = shownMenu();
        return menu != nullptr || clickReturned;
    });
    if (menu == nullptr) {
        return;
    }
    seen.menu = true;
    seen.items = menuItems(menu);
    for (WPARAM key : keys) {
        PostMessageW(menu, WM_KEYDOWN, key, 0);
    }
    // Keys the menu did not take leave it open.
    closeMenu(menu, clickReturned);
}

// Cancels every dialog of the clicking thread, front ones first, until none is
// left, the click has returned or the bound runs out.
void BrowseDriver::dismissDialogs() {
    waitFor(kCloseBound, [&] {
        const std::vector<HWND> open = dialogsOf(clickingThread);
        if (open.empty() || clickReturned) {
            return true;
        }
        for (HWND window : open) {
            if (windowText(window) != kDialogTitle) {
                seen.strays.push_back(windowText(window));
            }
            PostMessageW(window, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), 0);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        return false;
    });
}

} // namespace host
