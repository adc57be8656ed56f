// The choice among the effects of one module: a popup menu of their names
// under the Browse button. Window thread.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

namespace pendrel {

struct MenuEntry {
    std::string name;        // UTF-8
    bool instrument = false; // listed after the effects, below a separator, marked as one
    bool checked = false;    // the class loaded now
};

// Shows `entries` in a popup menu whose top left corner is at `anchor` in
// `owner`'s client area, and waits for the user: the effects first in their
// order, then, below a separator, the instruments, each named
// "<name> (instrument)"; a checked entry has its check mark. The index in
// `entries` of the one chosen, or -1 when the menu was dismissed (Escape, a
// click elsewhere).
int chooseFromMenu(HWND owner, POINT anchor, const std::vector<MenuEntry>& entries);

// Appends `entries` to `menu` laid out as chooseFromMenu lays them out (the
// effects, then below a separator the instruments, marked as such); entry i
// has the command id ids[i] (never 0: TrackPopupMenu answers 0 for none).
void appendClassEntries(HMENU menu, const std::vector<MenuEntry>& entries,
                        const std::vector<UINT>& ids);

} // namespace pendrel
