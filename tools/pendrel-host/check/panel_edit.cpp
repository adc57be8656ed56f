/*
 * Finds the topmost usable control in the parameter panel, moves it with the messages its kind
 * understands, and reads the row's texts around the move. Rows are not objects here: they are
 * worked out from the positions of the child windows. changeFirstRow and firstRow both go through
 * firstControl, so they mean the same row as long as the panel's layout and enabled states stay as
 * they are.
 */
#include "check/panel_edit.h"

#include "formats/file_io.h"

#include <commctrl.h>

namespace host {

namespace {

enum class ControlKind { none, trackbar, list };

// The class names are compared without regard to case. Anything that is neither a trackbar nor a
// combo box is none, which firstControl skips.
ControlKind kindOf(HWND window) {
    wchar_t name[64] = {};
    GetClassNameW(window, name, 64);
    if (_wcsicmp(name, TRACKBAR_CLASSW) == 0) {
        return ControlKind::trackbar;
    }
    return _wcsicmp(name, L"ComboBox") == 0 ? ControlKind::list : ControlKind::none;
}

// GetWindowRect answers in screen coordinates; mapping both corners makes the rectangles of
// siblings comparable within the panel.
RECT placeIn(HWND panel, HWND child) {
    RECT place{};
    GetWindowRect(child, &place);
    MapWindowPoints(HWND_DESKTOP, panel, reinterpret_cast<POINT*>(&place), 2);
    return place;
}

// A null window gives an empty text, so a row without a title or value needs no test by the
// caller. Text beyond 255 characters is cut.
std::string textOf(HWND window) {
    wchar_t text[256] = {};
    if (window != nullptr) {
        GetWindowTextW(window, text, 256);
    }
    return toUtf8(text);
}

// A row is laid out left to right: title, control, value text, all centred on
// the row's middle.
HWND besideControl(HWND panel, HWND control, bool right) {
    // A child is in the row when its middle lies within the control's height: for a control from
    // 100 to 124, a label from 104 to 120 has its middle at 112 and counts. If several fit on that
    // side, the last one in window order is returned.
    const RECT at = placeIn(panel, control);
    HWND found = nullptr;
    for (HWND child = GetWindow(panel, GW_CHILD); child != nullptr;
         child = GetWindow(child, GW_HWNDNEXT)) {
        const RECT place = placeIn(panel, child);
        const LONG middle = (place.top + place.bottom) / 2;
        const bool inRow = middle >= at.top && middle < at.bottom;
        if (inRow && (right ? place.left >= at.right : place.right <= at.left)) {
            found = child;
        }
    }
    return found;
}

HWND firstControl(HWND panel) {
    HWND first = nullptr;
    LONG firstTop = 0;
    for (HWND child = GetWindow(panel, GW_CHILD); child != nullptr;
         child = GetWindow(child, GW_HWNDNEXT)) {
        if (kindOf(child) == ControlKind::none || !IsWindowEnabled(child)) {
            continue;
        }
        const LONG top = placeIn(panel, child).top;
        // The null test lets the first candidate in whatever its top is, even a negative one; on
        // equal tops the earlier window stays.
        if (first == nullptr || top < firstTop) {
            first = child;
            firstTop = top;
        }
    }
    return first;
}

// The keys a user presses on a focused trackbar: to the end away from where it
// stands, and let go (the release ends the gesture).
bool moveTrackbar(HWND trackbar, std::string& what) {
    const LRESULT before = SendMessageW(trackbar, TBM_GETPOS, 0, 0);
    const LRESULT lowest = SendMessageW(trackbar, TBM_GETRANGEMIN, 0, 0);
    const LRESULT highest = SendMessageW(trackbar, TBM_GETRANGEMAX, 0, 0);
    // In a range of 0..100, a position of 40 goes with End to 100, and 100 goes with Home to 0, so
    // a range with more than one value always leaves room to move.
    const bool toEnd = before < highest;
    const WPARAM key = toEnd ? VK_END : VK_HOME;
    SendMessageW(trackbar, WM_KEYDOWN, key, 0);
    SendMessageW(trackbar, WM_KEYUP, key, 0);
    const LRESULT after = SendMessageW(trackbar, TBM_GETPOS, 0, 0);
    what = std::string("trackbar moved with the ") + (toEnd ? "End" : "Home") + " key from " +
           std::to_string(before) + " to " + std::to_string(after) + " of " +
           std::to_string(lowest) + ".." + std::to_string(highest);
    // Both tests are needed: with a range of a single value the position is already at the end,
    // yet nothing moved.
    return after != before && after == (toEnd ? highest : lowest);
}

// The next step is picked from the list (the first after the last), and the
// panel told as the list tells it when a user picks one.
bool pickNextStep(HWND list, std::string& what) {
    const LRESULT count = SendMessageW(list, CB_GETCOUNT, 0, 0);
    const LRESULT before = SendMessageW(list, CB_GETCURSEL, 0, 0);
    if (count < 2) {
        what = "a list of " + std::to_string(count) + " steps: nothing else to pick";
        return false;
    }
    // With three steps, 0 goes to 1 and 2 wraps to 0. No selection is -1 (CB_ERR) and also leads
    // to 0.
    const LRESULT next = before >= 0 && before + 1 < count ? before + 1 : 0;
    // CB_SETCURSEL does not notify the parent, so without the WM_COMMAND that follows the panel
    // would not learn of the new step.
    SendMessageW(list, CB_SETCURSEL, static_cast<WPARAM>(next), 0);
    SendMessageW(GetParent(list), WM_COMMAND, MAKEWPARAM(GetDlgCtrlID(list), CBN_SELCHANGE),
                 reinterpret_cast<LPARAM>(list));
    const LRESULT after = SendMessageW(list, CB_GETCURSEL, 0, 0);
    what = "step " + std::to_string(after) + " picked from the list (was " +
           std::to_string(before) + " of " + std::to_string(count) + ")";
    return after == next;
}

} // namespace

PanelEdit changeFirstRow(HWND panel) {
    PanelEdit edit;
    HWND control = panel != nullptr ? firstControl(panel) : nullptr;
    if (control == nullptr) {
        edit.what = "no row with a trackbar or a list of steps in the panel";
        return edit;
    }
    // The value window is looked up once, and its text read on both sides of the move, so that the
    // caller can compare the two.
    HWND value = besideControl(panel, control, true);
    edit.textBefore = textOf(value);
    std::string done;
    const bool moved = kindOf(control) == ControlKind::trackbar ? moveTrackbar(control, done)
                                                                : pickNextStep(control, done);
    edit.textAfter = textOf(value);
    edit.title = textOf(besideControl(panel, control, false));
    edit.what = "\"" + edit.title + "\": " + done;
    edit.made = moved;
    return edit;
}

PanelRow firstRow(HWND panel) {
    PanelRow row;
    HWND control = panel != nullptr ? firstControl(panel) : nullptr;
    if (control != nullptr) {
        row.found = true;
        row.title = textOf(besideControl(panel, control, false));
        row.text = textOf(besideControl(panel, control, true));
    }
    return row;
}

} // namespace host
