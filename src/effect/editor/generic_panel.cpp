/*
 * Shows a controller's parameters as rows of common controls in a child window and turns the
 * user's moves into edits on the controller and the host's handler. create() sizes the window from
 * the rows readRows() collects, then fill() puts the controls in; rebuild() repeats both in the
 * existing window. Messages enter through windowProc, which finds the panel in the window's user
 * data, and handle() passes them on to userChange(), scrollTo() or paint(). The other way round,
 * refresh() polls the controller and show() moves the controls. Control ids encode the row index,
 * and both the row lookup and the band colours depend on it.
 */
#include "effect/editor/generic_panel.h"

#include "effect/threads/keep_alive.h"

#include <commctrl.h>

#include <algorithm>
#include <cmath>

using namespace Steinberg;
using namespace Steinberg::Vst;

namespace pendrel {

namespace {

// Lengths at 96 dpi, put through px() before use. Across a row they add up to 8 + 150 + 8 + 220 +
// 8 + 110 + 8 = 512, which is kPanelWidth, so a wider column needs a wider panel.
constexpr int kMargin = 8;
constexpr int kTitleWidth = 150;
constexpr int kControlWidth = 220;
constexpr int kValueWidth = 110;
constexpr int kTextHeight = 16;
constexpr int kTrackbarHeight = 26;
// The height a drop-down combo box is created with includes its opened list; the closed box takes
// its height from the font.
constexpr int kComboListHeight = 200;
constexpr int kWheelRows = 3;
// Control ids: row r owns kFirstId + r * kIdsPerRow + role.
constexpr int kFirstId = 1000;
// Row 3 owns ids 1012 to 1015: title 1012, control 1013, value 1014. Dividing the offset from
// kFirstId by this number gives the row back.
constexpr int kIdsPerRow = 4;
constexpr int kControlRole = 1;

// The module whose code this is: the panel's window class belongs to it.
HINSTANCE ownInstance() {
    HMODULE module = nullptr;
    // An address inside this module finds its handle even when the module is a DLL, where a null
    // name would give the executable's. No reference is taken, so there is none to give back.
    GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS |
                           GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                       reinterpret_cast<LPCWSTR>(&ownInstance), &module);
    return module;
}

// Registered while a panel exists: a class left behind when our module is
// unloaded would point into freed code. Window thread only.
int classUsers = 0;

// Registers the class for the first user and only counts the later ones. Each true must be matched
// by one releaseClass(); a false leaves the count as it was.
bool acquireClass(HINSTANCE instance, WNDPROC proc) {
    if (classUsers > 0) {
        ++classUsers;
        return true;
    }
    WNDCLASSW windowClass{};
    windowClass.lpfnWndProc = proc;
    windowClass.hInstance = instance;
    windowClass.hCursor = LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(IDC_ARROW));
    windowClass.lpszClassName = kPanelWindowClass;
    // A class already registered under this name is accepted and counted like one made here, so
    // the last release unregisters it too.
    if (RegisterClassW(&windowClass) == 0 && GetLastError() != ERROR_CLASS_ALREADY_EXISTS) {
        return false;
    }
    ++classUsers;
    return true;
}

void releaseClass(HINSTANCE instance) {
    if (classUsers > 0 && --classUsers == 0) {
        UnregisterClassW(kPanelWindowClass, instance);
    }
}

// The system's dialog font, at the display's scale.
HFONT scaledFont(float scale) {
    LOGFONTW font{};
    GetObjectW(GetStockObject(DEFAULT_GUI_FONT), sizeof font, &font);
    // The sign survives the scaling: a height of -11 at scale 1.5 becomes -17, still a character
    // height rather than a cell height. A width of 0 lets the system pick the one that suits the
    // height.
    font.lfHeight = static_cast<LONG>(std::lround(font.lfHeight * scale));
    font.lfWidth = 0;
    return CreateFontIndirectW(&font);
}

// Setting a text repaints the control even when it is the same, which would flicker under repeated
// refreshes. Only 255 characters are read back, so a longer text counts as changed each time.
void setTextIfChanged(HWND window, const std::wstring& text) {
    wchar_t current[256] = {};
    GetWindowTextW(window, current, 256);
    if (text != current) {
        SetWindowTextW(window, text.c_str());
    }
}

// A trackbar moves in the parameter's own steps, or in fine ones.
int trackRange(const ParameterRow& parameter) {
    // addRow(), show() and WM_HSCROLL must all use this one range, or a position would no longer
    // stand for the same value in both directions.
    return parameter.stepCount > 0 ? parameter.stepCount : kTrackbarSteps;
}

int stepOf(ParamValue value, int32 stepCount) {
    const double step = std::floor(value * stepCount + 0.5);
    return static_cast<int>(std::clamp(step, 0.0, static_cast<double>(stepCount)));
}

} // namespace

GenericPanel::GenericPanel(PluginCalls& pluginCalls, IPtr<IEditController> editController,
                           IPtr<IComponentHandler> componentHandler, float displayScale)
    : calls(pluginCalls), controller(std::move(editController)),
      handler(std::move(componentHandler)), scale(displayScale > 0 ? displayScale : 1.0f) {}

int GenericPanel::px(int pixels) const {
    // Rounds to the nearest pixel: at scale 1.25 a length of 8 becomes 10 and 30 becomes 38.
    return static_cast<int>(std::lround(pixels * scale));
}

int GenericPanel::rowHeight() const {
    return px(kPanelRowHeight);
}

HWND GenericPanel::makeChild(const wchar_t* className, const wchar_t* text, DWORD style, int x,
                             int y, int width, int height, int id) {
    // For a child window the menu parameter carries the control id, which GetDlgCtrlID() returns
    // later. Being children of panelWindow, the controls are destroyed along with it.
    HWND child = CreateWindowExW(
        0, className, text, WS_CHILD | WS_VISIBLE | style, x, y, width, height, panelWindow,
        reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), instance, nullptr);
    if (child != nullptr) {
        SendMessageW(child, WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
    }
    return child;
}

// The constructor cannot report a failure, so the window is made afterwards by build(). If that
// fails, the destructor gives back whatever was acquired up to then.
std::unique_ptr<GenericPanel> GenericPanel::create(PluginCalls& calls, HWND parent,
                                                   IPtr<IEditController> editController,
                                                   IPtr<IComponentHandler> componentHandler,
                                                   float displayScale, CRUnknown* owner) {
    if (!editController || parent == nullptr) {
        return nullptr;
    }
    std::unique_ptr<GenericPanel> panel(new GenericPanel(
        calls, std::move(editController), std::move(componentHandler), displayScale));
    // Set before build(), because messages already reach handle() through windowProc while fill()
    // makes the children.
    panel->owner = owner;
    if (!panel->build(parent)) {
        return nullptr;
    }
    return panel;
}

// The order matters: the window needs the class, and its size and scroll bar need the rows. The
// brushes and the font must exist before the first child is made or painted.
bool GenericPanel::build(HWND parent) {
    INITCOMMONCONTROLSEX common{sizeof(INITCOMMONCONTROLSEX), ICC_BAR_CLASSES};
    InitCommonControlsEx(&common);
    instance = ownInstance();
    if (!acquireClass(instance, &GenericPanel::windowProc)) {
        return false;
    }
    // From here on the destructor gives the class back, however build() ends.
    holdsClass = true;
    const bool scrolls = readRows();

    brushes[0] = CreateSolidBrush(kPanelRowColours[0]);
    brushes[1] = CreateSolidBrush(kPanelRowColours[1]);
    if (scale == 1.0f) {
        font = static_cast<HFONT>(GetStockObject(DEFAULT_GUI_FONT));
    } else {
        // ownFont marks a font the destructor must delete; the stock font used at scale 1 leaves
        // it null.
        font = ownFont = scaledFont(scale);
    }
    // The last argument hands this object to WM_NCCREATE in windowProc. WS_EX_CONTROLPARENT lets
    // the Tab key reach the controls, and WS_CLIPCHILDREN keeps paint() from drawing over them.
    panelWindow =
        CreateWindowExW(WS_EX_CONTROLPARENT, kPanelWindowClass, nullptr,
                        WS_CHILD | WS_VISIBLE | WS_CLIPCHILDREN | (scrolls ? WS_VSCROLL : 0), 0, 0,
                        extent.cx, extent.cy, parent, nullptr, instance, this);
    if (panelWindow == nullptr) {
        return false;
    }
    fill(scrolls);
    return true;
}

// Touches no window, so build() can call it before there is one. At scale 1, 15 bands are 450 high
// and just fit, while 16 make 480 and scroll.
bool GenericPanel::readRows() {
    rows.clear();
    for (ParameterRow& parameter : parameterRows(calls, *controller)) {
        Row row;
        row.parameter = std::move(parameter);
        rows.push_back(std::move(row));
    }
    // Three windows a row: a plug-in of thousands of parameters would run the
    // process out of window handles.
    const size_t leftOut = rows.size() > kPanelMaxRows ? rows.size() - kPanelMaxRows : 0;
    rows.resize(rows.size() - leftOut);
    note.clear();
    if (rows.empty()) {
        note = L"This plug-in shows no parameters.";
    } else if (leftOut > 0) {
        note = std::to_wstring(leftOut) + L" more parameters are not shown.";
    }
    bandCount = static_cast<int>(rows.size()) + (note.empty() ? 0 : 1);
    contentHeight = bandCount * rowHeight();
    scrollPosition = 0;
    const bool scrolls = contentHeight > px(kPanelMaxHeight);
    // The scroll bar takes its width out of the client area, so the window grows by that much and
    // the columns keep their room.
    extent.cx = px(kPanelWidth) + (scrolls ? GetSystemMetrics(SM_CXVSCROLL) : 0);
    extent.cy = std::min(contentHeight, px(kPanelMaxHeight));
    return scrolls;
}

// Expects readRows() to have run, no children in the window and a scroll position of 0, because
// the rows are placed at unscrolled coordinates.
void GenericPanel::fill(bool scrolls) {
    if (scrolls) {
        // The range's end is inclusive, hence the - 1. Content of 480 with a page of 450 gives a
        // range of 0 to 479 and a last position of 30, the same limit scrollTo() works out.
        SCROLLINFO info{sizeof(SCROLLINFO),
                        SIF_RANGE | SIF_PAGE | SIF_POS,
                        0,
                        contentHeight - 1,
                        static_cast<UINT>(extent.cy),
                        0,
                        0};
        SetScrollInfo(panelWindow, SB_VERT, &info, TRUE);
    }
    for (size_t index = 0; index < rows.size(); ++index) {
        addRow(index);
    }
    if (!note.empty()) {
        // In a band of its own after the rows, coloured as the next row would be.
        const int index = static_cast<int>(rows.size());
        makeChild(L"STATIC", note.c_str(), SS_LEFT | SS_NOPREFIX, px(kMargin),
                  index * rowHeight() + (rowHeight() - px(kTextHeight)) / 2,
                  px(kPanelWidth - 2 * kMargin), px(kTextHeight), kFirstId + index * kIdsPerRow);
    }
    // Fills in the values for the first time: new rows have -1 in `reported`, which no normalized
    // value equals.
    refresh();
}

bool GenericPanel::rebuild() {
    thread.check("getParameterInfo");
    if (panelWindow == nullptr) {
        return false;
    }
    // A drag under way ends as its row goes: the host hears endEdit.
    for (Row& row : rows) {
        endGesture(row);
    }
    // The first child is asked for afresh each time, as a destroyed window cannot lead to its
    // sibling. A failed destroy must end the loop, which would otherwise meet the same child for
    // ever.
    for (HWND child = GetWindow(panelWindow, GW_CHILD); child != nullptr;
         child = GetWindow(panelWindow, GW_CHILD)) {
        if (!DestroyWindow(child)) {
            break;
        }
    }
    const SIZE before = extent;
    const bool scrolls = readRows();
    LONG_PTR style = GetWindowLongPtrW(panelWindow, GWL_STYLE);
    style = scrolls ? (style | WS_VSCROLL) : (style & ~static_cast<LONG_PTR>(WS_VSCROLL));
    SetWindowLongPtrW(panelWindow, GWL_STYLE, style);
    if (!scrolls) {
        SCROLLINFO none{sizeof(SCROLLINFO), SIF_RANGE | SIF_PAGE | SIF_POS, 0, 0, 0, 0, 0};
        SetScrollInfo(panelWindow, SB_VERT, &none, FALSE);
    }
    // SWP_FRAMECHANGED makes the system work out the frame again; without it the changed
    // WS_VSCROLL style would not take effect.
    SetWindowPos(panelWindow, nullptr, 0, 0, extent.cx, extent.cy,
                 SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE | SWP_FRAMECHANGED);
    fill(scrolls);
    InvalidateRect(panelWindow, nullptr, TRUE);
    return extent.cx != before.cx || extent.cy != before.cy;
}

void GenericPanel::reread() {
    // Every row shown anew: texts may change while the numbers stay.
    for (Row& row : rows) {
        if (!row.editing) {
            // No normalized value is -1, so refresh() takes the next answer as a move and runs
            // show().
            row.reported = -1.0;
        }
    }
    refresh();
}

bool GenericPanel::size(ViewRect& rect) const {
    rect = ViewRect(0, 0, extent.cx, extent.cy);
    return true;
}

void GenericPanel::addRow(size_t index) {
    Row& row = rows[index];
    const int top = static_cast<int>(index) * rowHeight();
    const int id = kFirstId + static_cast<int>(index) * kIdsPerRow;
    const int controlX = px(kMargin + kTitleWidth + kMargin);
    const int valueX = px(kMargin + kTitleWidth + kMargin + kControlWidth + kMargin);
    // Items lower than the row are centred in it: at scale 1, text 16 high in a row of 30 starts 7
    // below the top.
    const int textY = top + (rowHeight() - px(kTextHeight)) / 2;
    row.title = makeChild(L"STATIC", row.parameter.title.c_str(), SS_LEFT | SS_NOPREFIX,
                          px(kMargin), textY, px(kTitleWidth), px(kTextHeight), id);
    switch (row.parameter.kind) {
    case RowKind::continuous:
        row.control = makeChild(TRACKBAR_CLASSW, nullptr, WS_TABSTOP | TBS_HORZ | TBS_NOTICKS,
                                controlX, top + (rowHeight() - px(kTrackbarHeight)) / 2,
                                px(kControlWidth), px(kTrackbarHeight), id + kControlRole);
        // A row whose control could not be made keeps its title and value; show() passes over the
        // null control.
        if (row.control != nullptr) {
            const int range = trackRange(row.parameter);
            SendMessageW(row.control, TBM_SETRANGEMIN, FALSE, 0);
            SendMessageW(row.control, TBM_SETRANGEMAX, FALSE, range);
            // A range of 1000 gives pages of 100 and lines of 10. The lower bound of 1 keeps the
            // keys working on a short range, where the division gives 0.
            SendMessageW(row.control, TBM_SETPAGESIZE, 0, std::max(1, range / 10));
            SendMessageW(row.control, TBM_SETLINESIZE, 0, std::max(1, range / 100));
        }
        break;
    case RowKind::stepped:
        row.control =
            makeChild(L"COMBOBOX", nullptr, WS_TABSTOP | WS_VSCROLL | CBS_DROPDOWNLIST, controlX,
                      top + px(4), px(kControlWidth), px(kComboListHeight), id + kControlRole);
        if (row.control != nullptr) {
            // Both ends are included, so a stepCount of 3 gives four entries. The list is not
            // sorted: an entry's index is its step number, which show() and WM_COMMAND rely on.
            for (int32 step = 0; step <= row.parameter.stepCount; ++step) {
                const std::wstring label = stepText(calls, *controller, row.parameter, step);
                SendMessageW(row.control, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(label.c_str()));
            }
        }
        break;
    case RowKind::readOnly:
        break;
    }
    row.value = makeChild(L"STATIC", nullptr, SS_LEFT | SS_NOPREFIX, valueX, textY, px(kValueWidth),
                          px(kTextHeight), id + 2);
}

// Drags still open are ended first, so the host gets an endEdit for each beginEdit. The window
// goes before the class, the font and the brushes, all of which it uses.
GenericPanel::~GenericPanel() {
    for (Row& row : rows) {
        endGesture(row);
    }
    // The container may have taken the window down already (then it is null).
    // Only the window's own thread can destroy it: from any other, the window
    // is cut loose from this object and goes with its container.
    if (panelWindow != nullptr && !DestroyWindow(panelWindow)) {
        SetWindowLongPtrW(panelWindow, GWLP_USERDATA, 0);
    }
    // Only once no window of the class is left can it be unregistered.
    if (holdsClass) {
        releaseClass(ownInstance());
    }
    if (ownFont != nullptr) {
        DeleteObject(ownFont);
    }
    for (HBRUSH& brush : brushes) {
        if (brush != nullptr) {
            DeleteObject(brush);
        }
    }
    // After a crash of the plug-in it stays held: nothing reaches it any more.
    calls.release(controller);
}

void GenericPanel::refresh() {
    thread.check("getParamNormalized");
    for (Row& row : rows) {
        if (!row.editing) {
            // The previous answer is also the fallback, so a call that yields the fallback looks
            // like no move and leaves the row as it is.
            const ParamValue value = calls(
                [&] { return controller->getParamNormalized(row.parameter.id); }, row.reported);
            if (value != row.reported) {
                row.reported = value;
                show(row, value);
            }
        }
    }
}

// Moves the controls without starting an edit: CB_SETCURSEL and TBM_SETPOS raise no CBN_SELCHANGE
// or WM_HSCROLL, so nothing comes back through userChange().
void GenericPanel::show(Row& row, ParamValue value) {
    row.shown = value;
    if (row.control != nullptr) {
        if (row.parameter.kind == RowKind::stepped) {
            SendMessageW(row.control, CB_SETCURSEL, stepOf(value, row.parameter.stepCount), 0);
        } else {
            // The reverse of the division in WM_HSCROLL: 0.25 on the fine range of 1000 is
            // position 250.
            const LPARAM position =
                static_cast<LPARAM>(std::lround(value * trackRange(row.parameter)));
            SendMessageW(row.control, TBM_SETPOS, TRUE, position);
        }
    }
    setTextIfChanged(row.value, valueText(calls, *controller, row.parameter, value));
}

// The order an editor of the plug-in's own would use: the controller first, then
// the host, which passes the value to the processor with the next block.
void GenericPanel::userChange(Row& row, ParamValue value, bool gestureEnds) {
    thread.check("setParamNormalized");
    const ParamID id = row.parameter.id;
    // Only the first change of a drag opens the gesture; the later ones find `editing` set and
    // send performEdit alone. A combo box choice passes gestureEnds and so makes all three calls
    // at once.
    if (!row.editing && handler) {
        handler->beginEdit(id);
    }
    // Set without a handler too, since it also keeps refresh() off the row during the drag.
    row.editing = true;
    calls.run([&] { controller->setParamNormalized(id, value); });
    if (handler) {
        handler->performEdit(id, value);
    }
    // The plug-in's own text for the value set. Not what getParamNormalized
    // answers now: some controllers take a value only once a block has
    // carried it to their processor. Should it settle on another value (a
    // rounding of its own), the refresh follows it.
    row.shown = value;
    // `reported` is deliberately not updated. If it is 0.2 and the user sets 0.7, a controller
    // still answering 0.2 moves nothing, while an answer of 0.71 is taken over.
    setTextIfChanged(row.value, valueText(calls, *controller, row.parameter, value));
    if (gestureEnds) {
        endGesture(row);
    }
}

// Does nothing for a row that is not being edited, so callers can run it over all rows. The flag
// is cleared before the host is called, so a nested call sends no second endEdit.
void GenericPanel::endGesture(Row& row) {
    if (row.editing) {
        row.editing = false;
        if (handler) {
            handler->endEdit(row.parameter.id);
        }
    }
}

// Finds the row by arithmetic: id 1013 is offset 13, and 13 / 4 is row 3. The window is compared
// as well, so a title, a value text or the note gives null.
GenericPanel::Row* GenericPanel::rowOfControl(HWND control) {
    const int id = GetDlgCtrlID(control) - kFirstId;
    // Null is refused here because a read-only row holds a null control, which would otherwise
    // compare equal.
    if (control == nullptr || id < 0) {
        return nullptr;
    }
    const size_t index = static_cast<size_t>(id / kIdsPerRow);
    if (index >= rows.size() || rows[index].control != control) {
        return nullptr;
    }
    return &rows[index];
}

// Clamps whatever it is given, so callers may overshoot either end.
void GenericPanel::scrollTo(int position) {
    const int limit = std::max(0, contentHeight - static_cast<int>(extent.cy));
    position = std::clamp(position, 0, limit);
    if (position == scrollPosition) {
        return;
    }
    // The rows are moved one by one rather than by scrolling the window's
    // pixels: that also works while the window is not drawable (hidden).
    const int shift = scrollPosition - position;
    for (HWND child = GetWindow(panelWindow, GW_CHILD); child != nullptr;
         child = GetWindow(child, GW_HWNDNEXT)) {
        RECT place{};
        GetWindowRect(child, &place);
        // GetWindowRect answers in screen coordinates, but a child is placed in its parent's. The
        // rectangle is converted as two points.
        MapWindowPoints(HWND_DESKTOP, panelWindow, reinterpret_cast<POINT*>(&place), 2);
        SetWindowPos(child, nullptr, place.left, place.top + shift, 0, 0,
                     SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    }
    // This only marks the window as dirty; the bands are drawn later, from the scrollPosition set
    // next.
    InvalidateRect(panelWindow, nullptr, TRUE);
    scrollPosition = position;
    SCROLLINFO info{sizeof(SCROLLINFO), SIF_POS, 0, 0, 0, position, 0};
    SetScrollInfo(panelWindow, SB_VERT, &info, TRUE);
}

// The bands and the strip below them cover the whole client area between them, which WM_ERASEBKGND
// counts on. The strip takes the colour the next band would have.
void GenericPanel::paint() {
    PAINTSTRUCT paintInfo;
    HDC dc = BeginPaint(panelWindow, &paintInfo);
    RECT client{};
    GetClientRect(panelWindow, &client);
    const int bands = bandCount;
    for (int band = 0; band < bands; ++band) {
        RECT area{0, band * rowHeight() - scrollPosition, client.right,
                  (band + 1) * rowHeight() - scrollPosition};
        FillRect(dc, &area, brushes[band % 2]);
    }
    RECT below{0, bands * rowHeight() - scrollPosition, client.right, client.bottom};
    if (below.top < below.bottom) {
        FillRect(dc, &below, brushes[bands % 2]);
    }
    EndPaint(panelWindow, &paintInfo);
}

LRESULT CALLBACK GenericPanel::windowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    // The creation parameter is available here; messages that come before this one find no user
    // data and get the default handling.
    if (message == WM_NCCREATE) {
        auto* create = reinterpret_cast<CREATESTRUCTW*>(lParam);
        SetWindowLongPtrW(window, GWLP_USERDATA,
                          reinterpret_cast<LONG_PTR>(create->lpCreateParams));
    }
    auto* panel = reinterpret_cast<GenericPanel*>(GetWindowLongPtrW(window, GWLP_USERDATA));
    // The last message of the window, whoever destroyed it. Cutting both links keeps the
    // destructor from destroying it again and any later message from reaching the panel.
    if (message == WM_NCDESTROY) {
        SetWindowLongPtrW(window, GWLP_USERDATA, 0);
        if (panel != nullptr) {
            panel->panelWindow = nullptr;
        }
        return DefWindowProcW(window, message, wParam, lParam);
    }
    // While CreateWindowExW runs, panelWindow is not assigned yet, and handle() needs it, so those
    // messages get the default handling.
    if (panel == nullptr || panel->panelWindow == nullptr) {
        return DefWindowProcW(window, message, wParam, lParam);
    }
    if (panel->owner == nullptr) {
        return panel->handle(message, wParam, lParam);
    }
    // The owner may end (and the panel with it) as this hold goes: nothing of
    // the panel is touched after handle() returned.
    KeepAlive alive(*panel->owner);
    return panel->handle(message, wParam, lParam);
}

LRESULT GenericPanel::handle(UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_HSCROLL:
        if (Row* row = rowOfControl(reinterpret_cast<HWND>(lParam))) {
            // Sent when the key or the mouse button is let go. The value has already gone out with
            // the notifications before it, so only the gesture is left to close.
            if (LOWORD(wParam) == TB_ENDTRACK) {
                endGesture(*row);
            } else {
                // The position is asked for because the message carries it only for the thumb
                // codes, not for keys or clicks on the track.
                const LRESULT position = SendMessageW(row->control, TBM_GETPOS, 0, 0);
                userChange(*row, static_cast<ParamValue>(position) / trackRange(row->parameter),
                           false);
            }
            return 0;
        }
        break;
    case WM_COMMAND:
        if (HIWORD(wParam) == CBN_SELCHANGE) {
            if (Row* row = rowOfControl(reinterpret_cast<HWND>(lParam))) {
                const LRESULT step = SendMessageW(row->control, CB_GETCURSEL, 0, 0);
                // Without a selection the answer is CB_ERR, which is negative. Step 2 of a
                // stepCount of 4 gives 0.5.
                if (step >= 0 && row->parameter.stepCount > 0) {
                    userChange(*row, static_cast<ParamValue>(step) / row->parameter.stepCount,
                               true);
                }
                return 0;
            }
        }
        break;
    case WM_VSCROLL: {
        SCROLLINFO info{sizeof(SCROLLINFO), SIF_ALL, 0, 0, 0, 0, 0};
        GetScrollInfo(panelWindow, SB_VERT, &info);
        int position = scrollPosition;
        switch (LOWORD(wParam)) {
        case SB_LINEUP:
            position -= rowHeight();
            break;
        case SB_LINEDOWN:
            position += rowHeight();
            break;
        case SB_PAGEUP:
            position -= static_cast<int>(info.nPage);
            break;
        case SB_PAGEDOWN:
            position += static_cast<int>(info.nPage);
            break;
        case SB_THUMBTRACK:
        case SB_THUMBPOSITION:
            // Read from the scroll info, as the message itself has only 16 bits for the position.
            position = info.nTrackPos;
            break;
        case SB_TOP:
            position = 0;
            break;
        case SB_BOTTOM:
            position = contentHeight;
            break;
        default:
            break;
        }
        scrollTo(position);
        return 0;
    }
    case WM_MOUSEWHEEL: {
        // A positive delta is a turn away from the user and scrolls up: one notch moves three
        // rows, 90 pixels at scale 1.
        const int notches = GET_WHEEL_DELTA_WPARAM(wParam) / WHEEL_DELTA;
        scrollTo(scrollPosition - notches * kWheelRows * rowHeight());
        return 0;
    }
    case WM_CTLCOLORSTATIC: {
        // Texts and trackbars take the colour of their row's band.
        const int id = GetDlgCtrlID(reinterpret_cast<HWND>(lParam)) - kFirstId;
        const int band = id >= 0 ? (id / kIdsPerRow) % 2 : 0;
        HDC dc = reinterpret_cast<HDC>(wParam);
        // The text's own background must match the brush returned below, which fills the rest of
        // the control. The brush still belongs to the panel.
        SetBkColor(dc, kPanelRowColours[band]);
        SetTextColor(dc, GetSysColor(COLOR_WINDOWTEXT));
        return reinterpret_cast<LRESULT>(brushes[band]);
    }
    case WM_ERASEBKGND:
        // Reports the background as erased, since paint() fills all of it and a separate erase
        // would flicker.
        return 1;
    case WM_PAINT:
        paint();
        return 0;
    default:
        break;
    }
    return DefWindowProcW(panelWindow, message, wParam, lParam);
}

} // namespace pendrel
