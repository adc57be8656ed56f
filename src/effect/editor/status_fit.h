// The status text as the bar has room for it: a text wider than the room
// beside the button ends, after its last whole word that fits, in an
// ellipsis; a word is never cut.
#pragma once

#include <windows.h>

#include <functional>
#include <string>

namespace pendrel {

// `text` when `widthOf(text)` fits `room`, else its longest start of whole
// words followed by U+2026 that fits (the ellipsis alone when not even the
// first word does).
std::wstring fitToRoom(const std::wstring& text, int room,
                       const std::function<int(const std::wstring&)>& widthOf);

// The room for a status label at `labelX` in the bar of `bar` (its client
// width less the label's start), and the width of a text in the font of the
// label window found there (the dialog font when the host's label is no
// window of its own).
int statusRoom(HWND bar, int labelX);
int statusTextWidth(HWND bar, int labelX, int labelY, const std::wstring& text);

} // namespace pendrel
