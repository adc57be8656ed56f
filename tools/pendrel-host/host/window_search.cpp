/*
 * Finds and reads windows, controls and popup menus of this process through the Win32 enumeration
 * calls, and closes a menu by posted messages. The enumeration callbacks get their state through
 * the LPARAM, which points at a local of the calling function.
 */
#include "host/window_search.h"

#include "formats/file_io.h"
#include "host/host_controls.h"

namespace host {

// Holds 255 characters and cuts longer texts. For a window of this process the call sends a
// message, so it waits until that window's thread handles it.
std::wstring windowText(HWND window) {
    wchar_t text[256] = {};
    GetWindowTextW(window, text, 256);
    return text;
}

ControlWindow* controlByText(HWND area, const std::wstring& text) {
    struct Search {
        const std::wstring& text;
        ControlWindow* found = nullptr;
    } search{text};
    EnumChildWindows(
        area,
        [](HWND child, LPARAM data) -> BOOL {
            auto* wanted = reinterpret_cast<Search*>(data);
            ControlWindow* control = ControlWindow::fromWindow(child);
            if (control != nullptr && windowText(child) == wanted->text) {
                wanted->found = control;
                // FALSE ends the enumeration, so the first match wins.
                return FALSE;
            }
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&search));
    return search.found;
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
            if (std::wstring(name) == L"#32770") {
                reinterpret_cast<std::vector<HWND>*>(data)->push_back(window);
            }
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&found));
    return found;
}

HWND shownMenu() {
    // Menu windows are top-level and the search covers the whole desktop, so each hit is checked
    // for its process, and the search goes on behind the last one.
    for (HWND menu = FindWindowExW(nullptr, nullptr, L"#32768", nullptr); menu != nullptr;
         menu = FindWindowExW(nullptr, menu, L"#32768", nullptr)) {
        if (ofThisProcess(menu) && IsWindowVisible(menu)) {
            return menu;
        }
    }
    return nullptr;
}

std::vector<std::string> menuItems(HWND menuWindow) {
    std::vector<std::string> items;
    const auto menu = reinterpret_cast<HMENU>(SendMessageW(menuWindow, MN_GETHMENU, 0, 0));
    for (int i = 0; menu != nullptr && i < GetMenuItemCount(menu); ++i) {
        wchar_t text[256] = {};
        GetMenuStringW(menu, static_cast<UINT>(i), text, 256, MF_BYPOSITION);
        // Separators are kept as empty texts, so an index here equals the position in the menu.
        items.push_back(toUtf8(text));
    }
    return items;
}

void closeMenu(HWND menu, const std::atomic<bool>& stop) {
    const auto gone = [&] { return !IsWindowVisible(menu) || stop; };
    // Each round waits up to 5 seconds before it posts, so a menu that closes by itself gets no
    // key. Cancel mode joins from the second round on. `stop` ends the waiting as well, so a
    // return does not prove that the menu has gone.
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

} // namespace host
