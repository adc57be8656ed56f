// A real top-level window for the panel to live in, destroyed at the end of
// the test; and the client size of any window as the user would see it. The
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
