#include "check/browse_driver.h"

#include "formats/file_io.h"

#include <chrono>

namespace host {

namespace {

using Clock = std::chrono::steady_clock;
constexpr auto kPollStep = std::chrono::milliseconds(10);
// Generous: a dialog under a busy desktop takes its time to come up.
constexpr auto kShowBound = std::chrono::seconds(30);
constexpr auto kCloseBound = std::chrono::seconds(20);
const wchar_t kDialogTitle[] = L"Browse VST3 Plugin";
constexpr int kFileNameControl = 0x47c;
const wchar_t kDialogClass[] = L"#32770";
const wchar_t kMenuClass[] = L"#32768";

std::wstring textOf(HWND window) {
    wchar_t text[256] = {};
    GetWindowTextW(window, text, 256);
    return text;
}

bool ofThisProcess(HWND window) {
    DWORD process = 0;
    GetWindowThreadProcessId(window, &process);
    return process == GetCurrentProcessId();
}

std::vector<HWND> dialogsOf(DWORD thread) {
    std::vector<HWND> found;
    EnumThreadWindows(
        thread,
        [](HWND window, LPARAM data) -> BOOL {
            wchar_t name[16] = {};
            GetClassNameW(window, name, 16);
            if (std::wstring(name) == kDialogClass) {
                reinterpret_cast<std::vector<HWND>*>(data)->push_back(window);
            }
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&found));
    return found;
}

HWND browseDialog(DWORD thread) {
    for (HWND dialog : dialogsOf(thread)) {
        if (textOf(dialog) == kDialogTitle && IsWindowVisible(dialog) &&
            GetDlgItem(dialog, kFileNameControl) != nullptr &&
            GetDlgItem(dialog, IDOK) != nullptr) {
            return dialog;
        }
    }
    return nullptr;
}

HWND shownMenu() {
    for (HWND menu = FindWindowExW(nullptr, nullptr, kMenuClass, nullptr); menu != nullptr;
         menu = FindWindowExW(nullptr, menu, kMenuClass, nullptr)) {
        if (ofThisProcess(menu) && IsWindowVisible(menu)) {
            return menu;
        }
    }
    return nullptr;
}

std::vector<std::string> itemsOf(HWND menuWindow) {
    std::vector<std::string> items;
    const auto menu = reinterpret_cast<HMENU>(SendMessageW(menuWindow, MN_GETHMENU, 0, 0));
    for (int i = 0; menu != nullptr && i < GetMenuItemCount(menu); ++i) {
        wchar_t text[256] = {};
        GetMenuStringW(menu, static_cast<UINT>(i), text, 256, MF_BYPOSITION);
        items.push_back(toUtf8(text));
    }
    return items;
}

template <class Condition> bool waitFor(std::chrono::seconds bound, Condition condition) {
    const auto deadline = Clock::now() + bound;
    while (!condition()) {
        if (Clock::now() >= deadline) {
            return false;
        }
        std::this_thread::sleep_for(kPollStep);
    }
    return true;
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

void BrowseDriver::run() {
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
    seen.items = itemsOf(menu);
    for (WPARAM key : keys) {
        PostMessageW(menu, WM_KEYDOWN, key, 0);
    }
    // Keys the menu did not take leave it open: Escape, a few times, until it goes.
    const auto gone = [&] { return !IsWindowVisible(menu) || clickReturned; };
    for (int tries = 0; tries < 4 && !waitFor(std::chrono::seconds(5), gone); ++tries) {
        PostMessageW(menu, WM_KEYDOWN, VK_ESCAPE, 0);
        if (tries > 0) {
            // What ends a menu loop from outside: cancel mode for its window and owner.
            PostMessageW(menu, WM_CANCELMODE, 0, 0);
            if (HWND owner = GetWindow(menu, GW_OWNER)) {
                PostMessageW(owner, WM_CANCELMODE, 0, 0);
            }
        }
    }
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
            if (textOf(window) != kDialogTitle) {
                seen.strays.push_back(textOf(window));
            }
            PostMessageW(window, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), 0);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        return false;
    });
}

} // namespace host
