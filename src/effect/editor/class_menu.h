// The choice among the effects of one module: a popup menu of their names
// under the Browse button. Window thread.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

namespace pendrel {

// Shows `names` (UTF-8) in a popup menu whose top left corner is at `anchor`
// in `owner`'s client area, and waits for the user. The index of the chosen
// name, or -1 when the menu was dismissed (Escape, a click elsewhere).
int chooseFromMenu(HWND owner, POINT anchor, const std::vector<std::string>& names);

} // namespace pendrel
