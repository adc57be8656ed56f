/*
 * Shortens a status text to the width left beside its label. fitToRoom does the cutting and
 * measures only through its callback, so it needs no window itself; statusRoom gives a matching
 * limit and statusTextWidth a matching measure. Nothing is kept between calls.
 */
#include "effect/editor/status_fit.h"

#include <climits>

namespace pendrel {

namespace {
const wchar_t kEllipsis[] = L"\u2026";

bool isBlank(wchar_t unit) {
    return unit == L' ' || unit == L'\t';
}

// The window the host's label is, when it is one: the child of the bar that
// holds the label's first pixel.
HWND labelWindow(HWND bar, int labelX, int labelY) {
    const HWND found = ChildWindowFromPointEx(bar, POINT{labelX + 1, labelY + 1},
                                              CWP_SKIPINVISIBLE | CWP_SKIPTRANSPARENT);
    // The bar itself comes back when no child lies at the point.
    return found != bar ? found : nullptr;
}
} // namespace

std::wstring fitToRoom(const std::wstring& text, int room,
                       const std::function<int(const std::wstring&)>& widthOf) {
    if (widthOf(text) <= room) {
        return text;
    }
    // The ends of the words, shortest start first; the longest that fits wins.
    std::wstring best = kEllipsis;
    // Each pass adds one word with the blanks before it: "Preset saved!" gives "Preset…", then
    // "Preset saved!…".
    for (size_t at = 0; at < text.size();) {
        while (at < text.size() && isBlank(text[at])) {
            ++at;
        }
        while (at < text.size() && !isBlank(text[at])) {
            ++at;
        }
        const std::wstring candidate = text.substr(0, at) + kEllipsis;
        if (widthOf(candidate) > room) {
            break;
        }
        best = candidate;
    }
    return best;
}

int statusRoom(HWND bar, int labelX) {
    RECT client{};
    if (bar == nullptr || !GetClientRect(bar, &client)) {
        // With no bar to measure, every text counts as fitting and stays whole.
        return INT_MAX;
    }
    // Zero or negative when the label starts at or beyond the right edge.
    return client.right - labelX;
}

int statusTextWidth(HWND bar, int labelX, int labelY, const std::wstring& text) {
    const HWND label = labelWindow(bar, labelX, labelY);
    HFONT font =
        label != nullptr ? reinterpret_cast<HFONT>(SendMessageW(label, WM_GETFONT, 0, 0)) : nullptr;
    if (font == nullptr) {
        font = static_cast<HFONT>(GetStockObject(DEFAULT_GUI_FONT));
    }
    HDC dc = GetDC(bar);
    if (dc == nullptr) {
        return 0;
    }
    const HGDIOBJ old = SelectObject(dc, font);
    SIZE size{0, 0};
    GetTextExtentPoint32W(dc, text.c_str(), static_cast<int>(text.size()), &size);
    // The font belongs to the label or the system, so it is deselected but not deleted.
    SelectObject(dc, old);
    ReleaseDC(bar, dc);
    return size.cx;
}

} // namespace pendrel
