/*
 * Shows the two parameters as sliders in a child window and turns mouse input into host edits. The
 * window procedure finds its view through the window's user data and hands messages to handle,
 * which hit-tests, tracks the drag and calls editTo. The controller stores the value and calls
 * valueChanged, which only invalidates the window, so drawing happens later in paint from the
 * controller's current values. The dragging index marks an open gesture, and beginEdit and endEdit
 * must stay paired around it.
 */
#include "editor_view.h"

#include "controller.h"
#include "ids.h"

#include <cstdio>
#include <cstring>
#include <cwchar>

using namespace Steinberg;
using namespace Steinberg::Vst;

namespace tiltgain {

namespace {

const wchar_t kWindowClass[] = L"TiltGainEditor";

// Colours of the panel; the background is the editor's signature in pictures.
const COLORREF kBackground = RGB(28, 44, 78);
const COLORREF kTrack = RGB(12, 20, 38);
const COLORREF kFill = RGB(90, 170, 255);
const COLORREF kText = RGB(235, 240, 250);

// The dB limits serve only the printed value; position and edits use the normalized 0 to 1 range.
struct Slider {
    ParamID id;
    const wchar_t* title;
    double minDb;
    double maxDb;
    int y; // centre line
};

// The centre lines must stay more than twice kGrab apart, or sliderAt would give the overlap to
// the first entry. Now the bands are 50 to 74 and 94 to 118.
const Slider kSliders[] = {
    {kGainId, L"Gain", kGainMinDb, kGainMaxDb, 62},
    {kTiltId, L"Tilt", kTiltMinDb, kTiltMaxDb, 106},
};
constexpr int kSliderCount = sizeof kSliders / sizeof kSliders[0];
constexpr int kTrackLeft = 70;
constexpr int kTrackRight = 260;
constexpr int kTrackHalfHeight = 4;
constexpr int kGrab = 12; // vertical reach of a slider for the mouse

// Looks the module up by an address inside it, which yields this DLL and not the host's
// executable. The reference count is left alone, so no FreeLibrary is due.
HINSTANCE thisModule() {
    HMODULE module = nullptr;
    GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS |
                           GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                       reinterpret_cast<LPCWSTR>(&kWindowClass), &module);
    return module;
}

// A class registered by a module outlives the module's unloading; registering
// again after a reload would keep the old window procedure, so every
// registration replaces the previous one.
bool registerWindowClass(WNDPROC procedure) {
    HINSTANCE instance = thisModule();
    UnregisterClassW(kWindowClass, instance);
    WNDCLASSW windowClass = {};
    // Without this style Windows sends no WM_LBUTTONDBLCLK, and the reset to default would not
    // work.
    windowClass.style = CS_DBLCLKS;
    windowClass.lpfnWndProc = procedure;
    windowClass.hInstance = instance;
    windowClass.hCursor = LoadCursor(nullptr, IDC_ARROW);
    windowClass.lpszClassName = kWindowClass;
    // Still registered means another editor of this module is open: its class
    // is ours and current.
    return RegisterClassW(&windowClass) != 0 || GetLastError() == ERROR_CLASS_ALREADY_EXISTS;
}

void fillRect(HDC dc, const RECT& rect, COLORREF colour) {
    HBRUSH brush = CreateSolidBrush(colour);
    FillRect(dc, &rect, brush);
    DeleteObject(brush);
}

} // namespace

TiltView::TiltView(Controller* owner) : controller(owner) {
    controller->addRef();
    // attachedToParent takes the window size from this rectangle, so it has to be set before the
    // host attaches the view.
    ViewRect size(0, 0, kWidth, kHeight);
    setRect(size);
}

TiltView::~TiltView() {
    if (controller != nullptr) {
        controller->setEditor(nullptr);
        controller->release();
    }
}

tresult PLUGIN_API TiltView::isPlatformTypeSupported(FIDString type) {
    return type != nullptr && std::strcmp(type, kPlatformTypeHWND) == 0 ? kResultTrue
                                                                        : kResultFalse;
}

void TiltView::attachedToParent() {
    if (!registerWindowClass(&TiltView::windowProc)) {
        return;
    }
    window = CreateWindowExW(0, kWindowClass, L"TiltGain", WS_CHILD | WS_VISIBLE, 0, 0,
                             rect.getWidth(), rect.getHeight(), static_cast<HWND>(systemWindow),
                             nullptr, thisModule(), nullptr);
    if (window != nullptr) {
        // Messages sent during CreateWindowExW arrive before this pointer is stored, and
        // windowProc passes them to the default handler.
        SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
        controller->setEditor(this);
    }
}

void TiltView::removedFromParent() {
    // A drag cut short by closing still gets its endEdit, while the controller is at hand.
    endGesture();
    controller->setEditor(nullptr);
    if (window != nullptr) {
        // Cleared before DestroyWindow, so the messages it sends no longer reach this view.
        SetWindowLongPtrW(window, GWLP_USERDATA, 0);
        DestroyWindow(window);
        window = nullptr;
    }
    // Fails without effect while another editor's window still uses the class.
    UnregisterClassW(kWindowClass, thisModule());
}

void TiltView::valueChanged() {
    if (window != nullptr) {
        InvalidateRect(window, nullptr, FALSE);
    }
}

int TiltView::sliderAt(int x, int y) const {
    for (int i = 0; i < kSliderCount; ++i) {
        if (x >= kTrackLeft - kGrab && x <= kTrackRight + kGrab && y >= kSliders[i].y - kGrab &&
            y <= kSliders[i].y + kGrab) {
            return i;
        }
    }
    return -1;
}

// Maps the track to 0 to 1 and clamps: x = 165 gives 95 / 190 = 0.5, x = 40 gives 0. An unchanged
// value returns early, so moving vertically or beyond an end sends the host no repeats. The caller
// must have called beginEdit.
void TiltView::editTo(int slider, int x) {
    double value = static_cast<double>(x - kTrackLeft) / (kTrackRight - kTrackLeft);
    value = value < 0.0 ? 0.0 : (value > 1.0 ? 1.0 : value);
    const ParamID id = kSliders[slider].id;
    if (controller->getParamNormalized(id) == value) {
        return;
    }
    controller->setParamNormalized(id, value);
    controller->performEdit(id, value);
}

// Can be called repeatedly: ReleaseCapture after a mouse-up raises WM_CAPTURECHANGED, which comes
// here again, finds -1 and sends no second endEdit.
void TiltView::endGesture() {
    if (dragging >= 0) {
        controller->endEdit(kSliders[dragging].id);
        dragging = -1;
    }
}

void TiltView::paint(HDC target) {
    // Drawn off screen first: a slider drag repaints at mouse rate.
    HDC dc = CreateCompatibleDC(target);
    // Made from target, not dc: a new memory DC holds a monochrome bitmap, and one compatible with
    // it would have no colours.
    HBITMAP bitmap = CreateCompatibleBitmap(target, kWidth, kHeight);
    HGDIOBJ oldBitmap = SelectObject(dc, bitmap);
    HGDIOBJ oldFont = SelectObject(dc, GetStockObject(DEFAULT_GUI_FONT));
    SetBkMode(dc, TRANSPARENT);
    SetTextColor(dc, kText);

    const RECT all = {0, 0, kWidth, kHeight};
    fillRect(dc, all, kBackground);
    TextOutW(dc, 14, 14, L"TiltGain  -  gain and tilt filter", 33);

    for (const Slider& slider : kSliders) {
        const double normalized = controller->getParamNormalized(slider.id);
        // The inverse of editTo: 0.5 lands at 70 + 95 = 165.
        const int knob = kTrackLeft + static_cast<int>(normalized * (kTrackRight - kTrackLeft));
        const RECT track = {kTrackLeft, slider.y - kTrackHalfHeight, kTrackRight,
                            slider.y + kTrackHalfHeight};
        fillRect(dc, track, kTrack);
        const RECT filled = {kTrackLeft, track.top, knob, track.bottom};
        fillRect(dc, filled, kFill);
        const RECT thumb = {knob - 4, slider.y - 9, knob + 4, slider.y + 9};
        fillRect(dc, thumb, kText);

        TextOutW(dc, 14, slider.y - 7, slider.title, static_cast<int>(std::wcslen(slider.title)));
        wchar_t value[32];
        const double db = toPlain(normalized, slider.minDb, slider.maxDb);
        const int length = std::swprintf(value, 32, L"%+.1f dB", db);
        // A failed swprintf returns a negative length, which is drawn as no text.
        TextOutW(dc, kTrackRight + 16, slider.y - 7, value, length > 0 ? length : 0);
    }

    BitBlt(target, 0, 0, kWidth, kHeight, dc, 0, 0, SRCCOPY);
    // The old objects go back first, as a bitmap can't be deleted while selected into a DC. The
    // font is a stock object and needs no deletion.
    SelectObject(dc, oldFont);
    SelectObject(dc, oldBitmap);
    DeleteObject(bitmap);
    DeleteDC(dc);
}

LRESULT TiltView::handle(UINT message, WPARAM wParam, LPARAM lParam) {
    // The cast to short keeps the sign: under capture the pointer can be left of or above the
    // window, and 0xFFF6 must read as -10, not 65526.
    const int x = static_cast<short>(LOWORD(lParam));
    const int y = static_cast<short>(HIWORD(lParam));
    switch (message) {
    case WM_PAINT: {
        PAINTSTRUCT ps;
        HDC dc = BeginPaint(window, &ps);
        paint(dc);
        EndPaint(window, &ps);
        return 0;
    }
    case WM_ERASEBKGND:
        // Claims the erase as done; paint covers the whole panel, so erasing first would only
        // flicker.
        return 1;
    case WM_LBUTTONDOWN: {
        const int slider = sliderAt(x, y);
        if (slider >= 0) {
            dragging = slider;
            // Capture keeps moves and the button release coming when the pointer leaves the
            // window.
            SetCapture(window);
            controller->beginEdit(kSliders[slider].id);
            editTo(slider, x);
        }
        return 0;
    }
    case WM_MOUSEMOVE:
        if (dragging >= 0) {
            editTo(dragging, x);
        }
        return 0;
    case WM_LBUTTONUP:
        if (dragging >= 0) {
            editTo(dragging, x);
            endGesture();
            ReleaseCapture();
        }
        return 0;
    case WM_CAPTURECHANGED:
        // Also ends the drag when another window takes the capture and no button-up will arrive
        // here.
        endGesture();
        return 0;
    case WM_LBUTTONDBLCLK: {
        // A double click returns the slider to its default, as one gesture.
        const int slider = sliderAt(x, y);
        if (slider >= 0) {
            const ParamID id = kSliders[slider].id;
            const double value =
                controller->getParameterObject(id)->getInfo().defaultNormalizedValue;
            // The first click has already run as a complete gesture of its own. dragging stays -1
            // here, so the button-up that follows does nothing.
            controller->beginEdit(id);
            controller->setParamNormalized(id, value);
            controller->performEdit(id, value);
            controller->endEdit(id);
        }
        return 0;
    }
    default:
        return DefWindowProcW(window, message, wParam, lParam);
    }
}

LRESULT CALLBACK TiltView::windowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    auto* view = reinterpret_cast<TiltView*>(GetWindowLongPtrW(window, GWLP_USERDATA));
    if (view == nullptr) {
        return DefWindowProcW(window, message, wParam, lParam);
    }
    return view->handle(message, wParam, lParam);
}

} // namespace tiltgain
