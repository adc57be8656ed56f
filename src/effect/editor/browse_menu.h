// The menu under the Browse button: the installed plug-ins as the catalogue
// knows them now, the recently used ones on top, then "Browse for a file..."
// (the open-file dialog) and "Rescan plug-ins". Window thread; it waits for
// the user as any popup menu does, and reads nothing but what it is given.
#pragma once

#include "vst3/catalogue/catalogue_service.h"
#include "vst3/catalogue/recent_plugins.h"

#include <windows.h>

#include <string>
#include <vector>

namespace pendrel {

constexpr char kBrowseFileText[] = "Browse for a file...";
constexpr char kRescanText[] = "Rescan plug-ins";

struct BrowseChoice {
    enum class Kind { none, plugin, file, rescan } kind = Kind::none;
    size_t plugin = 0; // index in the catalogue's plugins, for Kind::plugin
};

// What the menu shows, top to bottom: the recently used that are installed
// (newest first, at most 8), a separator; one submenu per vendor (by name),
// each with its effects and, below a separator, its instruments marked
// " (instrument)" as the menu of a module's effects marks them (by name
// within each); the modules that failed, greyed, each "<file>: <reason>";
// "Scanning... (N left)", greyed, while a listing runs; a separator;
// "Browse for a file..." and "Rescan plug-ins". The class loaded now
// (`loadedModule`, `loadedName`) has its check mark.
BrowseChoice chooseFromBrowseMenu(HWND owner, POINT anchor, const catalogue::CatalogueView& view,
                                  const std::vector<catalogue::RecentPlugin>& recent,
                                  const std::wstring& loadedModule, const std::string& loadedName);

} // namespace pendrel
