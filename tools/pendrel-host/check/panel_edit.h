// A change made in Pendrel's parameter panel as a user makes it: the first row
// (from the top) with a trackbar or a list of steps, moved to another value.
#pragma once

#include <windows.h>

#include <string>

namespace host {

struct PanelEdit {
    bool made = false;      // a row was found and its control moved
    std::string title;      // the row's
    std::string what;       // which row, and what was done to it
    std::string textBefore; // the row's value text (the controller's)
    std::string textAfter;
};

// The panel window belongs to the effect's window thread: everything here goes
// to it as sent messages, so it has happened when this returns.
PanelEdit changeFirstRow(HWND panel);

// The row changeFirstRow would change, as shown now: its title and value text.
struct PanelRow {
    bool found = false;
    std::string title;
    std::string text;
};
PanelRow firstRow(HWND panel);

} // namespace host
