/*
 * Puts real BUTTON and STATIC windows behind the interfaces the effect calls. A property on each
 * window leads back to its ControlWindow, which is how the area's window procedure passes on
 * clicks and asks for text colours. A new text is stored, shown and measured, the window is fitted
 * to it, and only then does the textSet hook run, through which a label tells its observer.
 */
#include "host/host_controls.h"

#include <atomic>

namespace host {

namespace {

std::atomic<int> liveControls{0};

// Marks our own controls: the effect may put windows of its own into the area.
const wchar_t kControlProperty[] = L"PendrelHostControl";

HFONT controlFont() {
    return static_cast<HFONT>(GetStockObject(DEFAULT_GUI_FONT));
}

// The control's font has to be selected first, as a fresh device context would measure with the
// system font. Empty text gets width 0 but the height of a line, so an empty label does not
// collapse. With a null window GetDC gives the screen's context, so measuring still works.
SIZE measure(HWND window, const std::wstring& text) {
    SIZE size = {0, 0};
    HDC dc = GetDC(window);
    HGDIOBJ old = SelectObject(dc, controlFont());
    if (text.empty()) {
        TEXTMETRICW metrics{};
        GetTextMetricsW(dc, &metrics);
        size.cy = metrics.tmHeight;
    } else {
        GetTextExtentPoint32W(dc, text.c_str(), static_cast<int>(text.size()), &size);
    }
    SelectObject(dc, old);
    ReleaseDC(window, dc);
    return size;
}

} // namespace

ControlWindow::ControlWindow() {
    liveControls.fetch_add(1);
}

ControlWindow::~ControlWindow() {
    liveControls.fetch_sub(1);
}

int ControlWindow::live() {
    return liveControls.load();
}

// Null for a window that the effect made itself, since it lacks the property.
ControlWindow* ControlWindow::fromWindow(HWND control) {
    return static_cast<ControlWindow*>(GetPropW(control, kControlProperty));
}

void ControlWindow::attach(HWND created) {
    window = created;
    if (window != nullptr) {
        SetPropW(window, kControlProperty, this);
        SendMessageW(window, WM_SETFONT, reinterpret_cast<WPARAM>(controlFont()), FALSE);
    }
}

// The property goes first, so that messages sent during DestroyWindow no longer find the object.
void ControlWindow::detach() {
    if (window != nullptr) {
        RemovePropW(window, kControlProperty);
        DestroyWindow(window);
        window = nullptr;
    }
}

template <class Face>
ControlFace<Face>::ControlFace(HWND parent, const wchar_t* windowClass, DWORD style, int id) {
    // For a child window the menu parameter carries the control's id.
    attach(CreateWindowExW(0, windowClass, L"", WS_CHILD | WS_VISIBLE | style, 0, 0, 0, 0, parent,
                           reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)),
                           GetModuleHandleW(nullptr), nullptr));
}

template <class Face> ControlFace<Face>::~ControlFace() {
    detach();
}

template <class Face> void ControlFace<Face>::setText(pendrel::RString* text) {
    const wchar_t* units = nullptr;
    if (text != nullptr) {
        text->getText(&units);
    }
    {
        // The lock covers only the assignment: text(), called just below and in fitToText, takes
        // the same non-recursive mutex and would deadlock if it were still held. A null string
        // object counts as empty text.
        std::lock_guard<std::mutex> lock(guard);
        currentText = units != nullptr ? units : L"";
    }
    if (window != nullptr) {
        SetWindowTextW(window, this->text().c_str());
    }
    fitToText();
    textSet();
}

template <class Face> void ControlFace<Face>::setPosition(int left, int top) {
    x = left;
    y = top;
    if (window != nullptr) {
        SetWindowPos(window, nullptr, x, y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    }
}

template <class Face> void ControlFace<Face>::fitToText() {
    const SIZE size = sizeFor(measure(window, text()));
    width = size.cx;
    height = size.cy;
    if (window != nullptr) {
        SetWindowPos(window, nullptr, 0, 0, width, height,
                     SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
        InvalidateRect(window, nullptr, TRUE);
    }
}

// The member definitions are in this source file, so the two versions other files link against
// must be instantiated here.
template class ControlFace<pendrel::RButton>;
template class ControlFace<pendrel::RLabel>;

HostButton::HostButton(HWND parent, int buttonId)
    : ControlFace(parent, L"BUTTON", BS_PUSHBUTTON | WS_TABSTOP, buttonId), id(buttonId) {}

HostButton::~HostButton() {
    if (listener != nullptr) {
        listener->release();
    }
}

void HostButton::setListener(pendrel::ARButtonListener* newListener) {
    // The new listener is referenced before the old one is released, so setting the same one again
    // cannot drop its last reference. Null removes the listener.
    if (newListener != nullptr) {
        newListener->addRef();
    }
    if (listener != nullptr) {
        listener->release();
    }
    listener = newListener;
}

void HostButton::clicked() {
    if (listener != nullptr) {
        // The listener may close the panel from inside the click and with it
        // release this button: the call holds a reference of its own.
        addRef();
        pendrel::ARButtonListener* target = listener;
        // Keeps the listener alive through onClick even if it sets another listener on this
        // button.
        target->addRef();
        target->onClick(id);
        target->release();
        release();
    }
}

// Adds a margin and enforces a minimum: a text of 40 by 13 gives 64 by 23, widened to 75 by 23,
// while one 100 wide gives 124.
SIZE HostButton::sizeFor(SIZE textSize) const {
    SIZE size = {textSize.cx + 24, textSize.cy + 10};
    if (size.cx < 75) {
        size.cx = 75;
    }
    if (size.cy < 23) {
        size.cy = 23;
    }
    return size;
}

HostLabel::HostLabel(HWND parent, LabelObserver* labelObserver)
    : ControlFace(parent, L"STATIC", SS_LEFT | SS_NOPREFIX, 0), observer(labelObserver) {}

void HostLabel::setTextColor(COLORREF color) {
    textColor = color;
    coloured = true;
    // The colour comes before the text it belongs to: the observer hears of
    // both together, at the text.
    if (handle() != nullptr) {
        InvalidateRect(handle(), nullptr, TRUE);
    }
}

// Leaves the argument untouched when no colour was set, so the caller's default stands.
bool HostLabel::textColour(COLORREF& colour) const {
    if (coloured) {
        colour = textColor;
    }
    return coloured;
}

// Runs at every setText, even when the text is the same as before.
void HostLabel::textSet() {
    if (observer != nullptr) {
        observer->labelChanged(*this);
    }
}

SIZE HostLabel::sizeFor(SIZE textSize) const {
    return {textSize.cx + 2, textSize.cy + 2};
}

} // namespace host
