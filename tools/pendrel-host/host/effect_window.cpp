/*
 * Runs the host's main window, with the effect's area at the top left and the host bar below it,
 * and turns window messages into calls of the stored callbacks. create builds the windows and then
 * stores the object's address in the user data of the main window and the area, where the two
 * window procedures find it. Effect changes and timer ticks come as posted messages, so their
 * callbacks run when the window's thread dispatches messages, not inside the call that caused
 * them. Titles, bar text, timers and captures work on the windows, so create comes first.
 */
#include "host/effect_window.h"

#include "formats/file_io.h"

namespace host {

namespace {

const wchar_t kMainClass[] = L"PendrelHostWindow";
const wchar_t kAreaClass[] = L"PendrelHostEffectArea";
// Numbers from WM_APP up are left to applications, so these three clash neither with system
// messages nor with the WM_USER messages of the standard controls.
constexpr UINT kEffectChangedMessage = WM_APP + 1;
constexpr UINT kPeriodicTick = WM_APP + 2;
constexpr UINT kDelayedTick = WM_APP + 3;
constexpr int kMinimumWidth = 420;
const COLORREF kHostBarText = RGB(200, 200, 200);

// Class names are registered once per process: a second registration of the same name would fail,
// so the static flag lets later windows skip it. The area's class gets no background brush because
// areaProc erases the area itself.
bool registerClasses(WNDPROC mainProc, WNDPROC areaProc) {
    static bool registered = false;
    if (registered) {
        return true;
    }
    HINSTANCE instance = GetModuleHandleW(nullptr);
    WNDCLASSW mainClass = {};
    mainClass.lpfnWndProc = mainProc;
    mainClass.hInstance = instance;
    mainClass.hCursor = LoadCursor(nullptr, IDC_ARROW);
    // Where the window is wider than the effect's area, the area's colour goes on.
    mainClass.hbrBackground = CreateSolidBrush(EffectWindow::kAreaBackground);
    mainClass.lpszClassName = kMainClass;
    WNDCLASSW areaClass = {};
    areaClass.lpfnWndProc = areaProc;
    areaClass.hInstance = instance;
    areaClass.hCursor = LoadCursor(nullptr, IDC_ARROW);
    areaClass.lpszClassName = kAreaClass;
    registered = RegisterClassW(&mainClass) != 0 && RegisterClassW(&areaClass) != 0;
    return registered;
}

// Null while a window is still being created and again once the destructor has cleared the
// pointer; both procedures then leave the message to DefWindowProcW.
EffectWindow* owner(HWND window) {
    return reinterpret_cast<EffectWindow*>(GetWindowLongPtrW(window, GWLP_USERDATA));
}

} // namespace

// The order matters. The timers stop while their target window still exists, and the user data is
// cleared before DestroyWindow, whose messages would otherwise reach an object being torn down.
// Destroying the main window destroys its children too, so area and hostBar need no call of their
// own. The brush goes last because areaProc paints with it.
EffectWindow::~EffectWindow() {
    periodicTicks.stop();
    delayedTicks.stop();
    if (main != nullptr) {
        SetWindowLongPtrW(main, GWLP_USERDATA, 0);
        SetWindowLongPtrW(area, GWLP_USERDATA, 0);
        DestroyWindow(main);
    }
    if (areaBrush != nullptr) {
        DeleteObject(areaBrush);
    }
}

// On failure, whatever was already made stays in the members and the destructor cleans it up.
bool EffectWindow::create(bool visible, std::string& error) {
    if (!registerClasses(&EffectWindow::mainProc, &EffectWindow::areaProc)) {
        error = "cannot register the window classes: " + lastErrorText(GetLastError());
        return false;
    }
    areaBrush = CreateSolidBrush(kAreaBackground);
    // Without WS_THICKFRAME the user cannot drag the window to another size; its size comes from
    // layout. WS_CLIPCHILDREN keeps the background from being painted over the area and the bar.
    const DWORD style = WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX | WS_CLIPCHILDREN;
    main =
        CreateWindowExW(0, kMainClass, L"Pendrel Host", style, CW_USEDEFAULT, CW_USEDEFAULT,
                        kMinimumWidth, 200, nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
    if (main == nullptr) {
        error = "cannot create a window (" + lastErrorText(GetLastError()) +
                "); without a display, use Wine's null display driver";
        return false;
    }
    SetWindowLongPtrW(main, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
    // WS_EX_CONTROLPARENT lets dialog keyboard navigation go into the area and reach the buttons
    // the effect puts there.
    area = CreateWindowExW(WS_EX_CONTROLPARENT, kAreaClass, nullptr,
                           WS_CHILD | WS_VISIBLE | WS_CLIPCHILDREN, 0, 0, areaWidth, areaHeight,
                           main, nullptr, GetModuleHandleW(nullptr), nullptr);
    // Created with no size, which layout supplies below. SS_NOPREFIX shows an ampersand in the
    // text as it is instead of underlining the next letter.
    hostBar = CreateWindowExW(0, L"STATIC", L"", WS_CHILD | WS_VISIBLE | SS_LEFT | SS_NOPREFIX, 0,
                              0, 0, 0, main, nullptr, GetModuleHandleW(nullptr), nullptr);
    if (area == nullptr || hostBar == nullptr) {
        error = "cannot create the effect area: " + lastErrorText(GetLastError());
        return false;
    }
    SetWindowLongPtrW(area, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
    SendMessageW(hostBar, WM_SETFONT, reinterpret_cast<WPARAM>(GetStockObject(DEFAULT_GUI_FONT)),
                 FALSE);
    layout();
    if (visible) {
        ShowWindow(main, SW_SHOWNORMAL);
        UpdateWindow(main);
    }
    return true;
}

// Derives the window size from the area's. The first area of 300 by 42 is narrower than
// kMinimumWidth, so the client area becomes 420 wide and 42 + 22 = 64 high; an area of 600 by 300
// gives 600 by 322. AdjustWindowRectEx then adds the caption and borders, since SetWindowPos takes
// outer sizes.
void EffectWindow::layout() {
    const int width = areaWidth > kMinimumWidth ? areaWidth : kMinimumWidth;
    SetWindowPos(area, nullptr, 0, 0, areaWidth, areaHeight, SWP_NOZORDER | SWP_NOACTIVATE);
    SetWindowPos(hostBar, nullptr, 0, areaHeight, width, kHostBarHeight,
                 SWP_NOZORDER | SWP_NOACTIVATE);
    RECT frame = {0, 0, width, areaHeight + kHostBarHeight};
    AdjustWindowRectEx(&frame, static_cast<DWORD>(GetWindowLongPtrW(main, GWL_STYLE)), FALSE,
                       static_cast<DWORD>(GetWindowLongPtrW(main, GWL_EXSTYLE)));
    SetWindowPos(main, nullptr, 0, 0, frame.right - frame.left, frame.bottom - frame.top,
                 SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
}

// Negative sizes count as 0. Before create the size is only stored, and create then builds the
// area with it.
void EffectWindow::resizeEffectArea(int width, int height) {
    areaWidth = width > 0 ? width : 0;
    areaHeight = height > 0 ? height : 0;
    if (main != nullptr) {
        layout();
    }
}

void EffectWindow::effectChanged() {
    // The effect calls this from inside its load routine: what it causes runs
    // later, from the message loop, when the effect is consistent again.
    if (main != nullptr) {
        PostMessageW(main, kEffectChangedMessage, 0, 0);
    }
}

void EffectWindow::setTitle(const std::wstring& title) {
    SetWindowTextW(main, title.c_str());
}

void EffectWindow::setHostBarText(const std::wstring& text) {
    SetWindowTextW(hostBar, text.c_str());
}

// There is one periodic action, so a later call replaces the earlier one. The action is stored
// before the timer starts, so that the first tick finds it.
void EffectWindow::every(unsigned milliseconds, std::function<void()> action) {
    periodic = std::move(action);
    periodicTicks.start(main, kPeriodicTick, milliseconds);
}

void EffectWindow::after(unsigned milliseconds, std::function<void()> action) {
    delayed = std::move(action);
    // The first tick is the one: the rest are stopped when it comes.
    delayedTicks.start(main, kDelayedTick, milliseconds);
}

bool EffectWindow::capture(Picture& picture) {
    // Repaints the window and its children at once, so that the copy below shows their current
    // state and not what was last painted.
    RedrawWindow(main, nullptr, nullptr,
                 RDW_INVALIDATE | RDW_ERASE | RDW_UPDATENOW | RDW_ALLCHILDREN);
    RECT client;
    GetClientRect(main, &client);
    const int width = client.right;
    const int height = client.bottom;
    if (width <= 0 || height <= 0) {
        return false;
    }
    HDC windowDc = GetDC(main);
    HDC memoryDc = CreateCompatibleDC(windowDc);
    BITMAPINFO info = {};
    info.bmiHeader.biSize = sizeof info.bmiHeader;
    info.bmiHeader.biWidth = width;
    info.bmiHeader.biHeight = -height; // top-down rows
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    void* bits = nullptr;
    HBITMAP bitmap = CreateDIBSection(windowDc, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    bool ok = bitmap != nullptr;
    if (ok) {
        HGDIOBJ old = SelectObject(memoryDc, bitmap);
        ok = BitBlt(memoryDc, 0, 0, width, height, windowDc, 0, 0, SRCCOPY | CAPTUREBLT) != 0;
        // GDI may queue drawing calls; the flush makes sure the copy is complete before the
        // bitmap's memory is read directly.
        GdiFlush();
        if (ok) {
            const auto* source = static_cast<const uint32_t*>(bits);
            picture.width = width;
            picture.height = height;
            // At 32 bits a pixel the rows have no padding, so the whole picture is one run of
            // width * height values: 420 by 64 gives 26880. The picture is written only after a
            // successful copy and otherwise keeps its old content.
            picture.pixels.assign(source, source + static_cast<size_t>(width) * height);
            for (uint32_t& pixel : picture.pixels) {
                // The top byte of a BI_RGB pixel carries no colour and its content is not defined,
                // so it is cleared to make equal colours compare equal.
                pixel &= 0x00ffffff;
            }
        }
        // A bitmap cannot be deleted while it is selected into a device context, so the old one
        // goes back first.
        SelectObject(memoryDc, old);
        DeleteObject(bitmap);
    }
    DeleteDC(memoryDc);
    ReleaseDC(main, windowDc);
    return ok;
}

LRESULT CALLBACK EffectWindow::mainProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    EffectWindow* self = owner(window);
    if (self != nullptr) {
        switch (message) {
        case kEffectChangedMessage:
            if (self->onChanged) {
                self->onChanged();
            }
            return 0;
        case kPeriodicTick:
            if (self->periodic) {
                self->periodic();
            }
            // The timer is told only after the action has returned, not when the tick arrives.
            self->periodicTicks.taken();
            return 0;
        case kDelayedTick:
            // A tick posted before the timer was stopped can still be in the queue; this check
            // drops it, so the action runs once. Stopping comes before the action, so ticks that
            // arrive while the action pumps messages are ignored too.
            if (self->delayedTicks.running()) {
                self->delayedTicks.stop();
                if (self->delayed) {
                    self->delayed();
                }
            }
            return 0;
        // DefWindowProcW would destroy the window here. Returning 0 leaves the decision to
        // onClose; without one, the close button does nothing.
        case WM_CLOSE:
            if (self->onClose) {
                self->onClose();
            }
            return 0;
        // Only the host bar sends this here, as the main window's own static child; labels in the
        // area ask areaProc. The brush is a stock object and needs no deleting.
        case WM_CTLCOLORSTATIC: {
            HDC dc = reinterpret_cast<HDC>(wParam);
            SetTextColor(dc, kHostBarText);
            SetBkColor(dc, RGB(0, 0, 0));
            return reinterpret_cast<LRESULT>(GetStockObject(BLACK_BRUSH));
        }
        default:
            break;
        }
    }
    return DefWindowProcW(window, message, wParam, lParam);
}

LRESULT CALLBACK EffectWindow::areaProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    EffectWindow* self = owner(window);
    if (self != nullptr) {
        switch (message) {
        case WM_ERASEBKGND: {
            RECT client;
            GetClientRect(window, &client);
            FillRect(reinterpret_cast<HDC>(wParam), &client, self->areaBrush);
            // A nonzero result tells Windows that the background is already erased.
            return 1;
        }
        case WM_CTLCOLORSTATIC: {
            // The effect's labels: drawn in the colour it gave, on the area's background.
            HDC dc = reinterpret_cast<HDC>(wParam);
            ControlWindow* control = ControlWindow::fromWindow(reinterpret_cast<HWND>(lParam));
            // Stays in use for static windows that are not the host's controls and for labels that
            // were never given a colour.
            COLORREF colour = RGB(230, 230, 230);
            if (control != nullptr) {
                control->textColour(colour);
            }
            SetTextColor(dc, colour);
            SetBkColor(dc, kAreaBackground);
            return reinterpret_cast<LRESULT>(self->areaBrush);
        }
        case WM_COMMAND:
            // BN_CLICKED is 0, as is the high word of a menu command, so the test of lParam, the
            // control's window, tells the two apart.
            if (HIWORD(wParam) == BN_CLICKED && lParam != 0) {
                ControlWindow* control = ControlWindow::fromWindow(reinterpret_cast<HWND>(lParam));
                if (control != nullptr) {
                    // The click may end with the button deleted, so nothing uses the control after
                    // this call.
                    control->clicked();
                }
                return 0;
            }
            break;
        default:
            break;
        }
    }
    return DefWindowProcW(window, message, wParam, lParam);
}

} // namespace host
