// The menu under the Presets button: loading and saving a preset file and,
// while a plug-in is loaded, whether its class runs in a separate process;
// then the plug-in's factory programs, the current one checked: below them
// when a screen holds them all, else in a submenu of columns a screen high.
// Window thread.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

namespace pendrel {

struct PresetMenu {
    std::vector<std::string> programs; // UTF-8, in the plug-in's order
    int current = -1;                  // the program checked; -1 none
    bool programsSelectable = false;   // the plug-in lets a host pick one
    bool pluginLoaded = false;         // without one, only greyed entries
    // "Run in a separate process", shown while a plug-in is loaded: checked
    // when its class runs separately; greyed, showing what it forces, while
    // the environment decides.
    bool runsSeparately = false;
    bool placeForced = false;
};

// What the user picked.
struct PresetChoice {
    enum class Kind { none, program, loadFile, saveFile, runSeparately } kind = Kind::none;
    int program = -1;
};

// Shows the menu with its top left corner at `anchor` in `owner`'s client
// area and waits for the user.
PresetChoice choosePreset(HWND owner, POINT anchor, const PresetMenu& menu);

} // namespace pendrel
