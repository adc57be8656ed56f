// A real top-level window for the panel to live in, destroyed at the end of
// the test; the client size of any window as the user would see it; and the
// popup menu on show. The
// parent stays hidden: children are created and sized all the same, and under
// Wine without a window manager destroying a shown top-level window waits
// seconds for the X server to confirm it is gone.
#pragma once

#include <windows.h>

namespace pendrel::test {

class ParentWindow {
public:
    ParentWindow()
        : window(CreateWindowExW(0, L"STATIC", L"effect test", WS_OVERLAPPEDWINDOW, 0, 0, 1000, 800,
                                 nullptr, nullptr, GetModuleHandleW(nullptr), nullptr)) {}
    ~ParentWindow() {
        if (window != nullptr) {
            DestroyWindow(window);
        }
    }
    ParentWindow(const ParentWindow&) = delete;
    ParentWindow& operator=(const ParentWindow&) = delete;

    HWND handle() const { return window; }

private:
    HWND window;
};

// A shown top-level window for the whole test program, for tests that need a
// visible owner (a dialog's, the panel's as the user sees it). Never destroyed,
// for the reason above; each test leaves it without children.
inline HWND programParentWindow() {
    static const HWND window = [] {
        WNDCLASSW windowClass{};
        windowClass.lpfnWndProc = DefWindowProcW;
        windowClass.hInstance = GetModuleHandleW(nullptr);
        windowClass.lpszClassName = L"PendrelTestParent";
        RegisterClassW(&windowClass);
        return CreateWindowExW(0, L"PendrelTestParent", L"effect test",
                               WS_POPUP | WS_CLIPCHILDREN | WS_VISIBLE, 20, 20, 1000, 800, nullptr,
                               nullptr, GetModuleHandleW(nullptr), nullptr);
    }();
    return window;
}

// The popup menu this process shows right now (the system's "#32768"
// window; the desktop is shared, so the process id is part of the search), or
// null.
inline HWND shownPopupMenu() {
    for (HWND menu = FindWindowExW(nullptr, nullptr, L"#32768", nullptr); menu != nullptr;
         menu = FindWindowExW(nullptr, menu, L"#32768", nullptr)) {
        DWORD process = 0;
        GetWindowThreadProcessId(menu, &process);
        if (process == GetCurrentProcessId() && IsWindowVisible(menu)) {
            return menu;
        }
    }
    return nullptr;
}

struct ClientSize {
    int width = -1;
    int height = -1;
    bool operator==(const ClientSize& other) const {
        return width == other.width && height == other.height;
    }
};

inline ClientSize clientSize(HWND window) {
    RECT rect{};
    if (window == nullptr || !GetClientRect(window, &rect)) {
        return {};
    }
    return {rect.right - rect.left, rect.bottom - rect.top};
}

} // namespace pendrel::test
