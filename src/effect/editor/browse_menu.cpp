/*
 * Builds the browse popup menu from a catalogue view and turns the picked entry into a
 * BrowseChoice. From top to bottom come recent plug-ins, a submenu per vendor, modules that
 * failed, scan progress and two fixed entries. The command id carries the choice back: it is the
 * plug-in's index in the view plus one, so building and decoding must use the same view.
 */
#include "effect/editor/browse_menu.h"

#include "base/utf.h"
#include "effect/editor/class_menu.h"
#include "effect/editor/popup_menu.h"
#include "vst3/catalogue/catalogue_cache.h"

#include <algorithm>
#include <map>

namespace pendrel {

namespace {
using catalogue::Plugin;

// Plug-ins are 1 + their index; the two fixed entries lie far beyond any list.
constexpr UINT kFileId = 0xF001;
constexpr UINT kRescanId = 0xF002;
// Plug-in ids run from 1 to 0xEFFF, which keeps them below kFileId; plug-ins beyond that count are
// not listed.
constexpr size_t kMostPlugins = 0xF000 - 1;

// Ignores case first, then breaks ties by bytes. Vendors "ACME" and "Acme" therefore sort together
// but stay distinct keys of the map in build, which would merge them without the tie-break.
bool before(const std::string& a, const std::string& b) {
    const std::wstring wideA = wideFromUtf8(a);
    const std::wstring wideB = wideFromUtf8(b);
    const int order = CompareStringOrdinal(wideA.c_str(), -1, wideB.c_str(), -1, TRUE);
    return order == CSTR_LESS_THAN || (order == CSTR_EQUAL && a < b);
}

std::wstring fileNameOf(const std::wstring& path) {
    const size_t slash = path.find_last_of(L"\\/");
    return slash == std::wstring::npos ? path : path.substr(slash + 1);
}

// Lives for the building of one menu: it refers to the caller's view, which must outlive it, but
// keeps its own copies of the loaded plug-in's key and name.
class Layout {
public:
    Layout(const catalogue::CatalogueView& shown, const std::wstring& module,
           const std::string& name)
        : view(shown), loadedKey(catalogue::pathKey(module)), loadedName(name) {}

    void build(HMENU menu, const std::vector<catalogue::RecentPlugin>& recent) {
        const auto& plugins = view.catalogue.plugins;
        const size_t count = std::min(plugins.size(), kMostPlugins);
        // True while entries stand above that no separator has closed off yet, so a separator is
        // not drawn with nothing over it.
        bool above = addRecent(menu, recent, count);
        if (above) {
            AppendMenuW(menu, MF_SEPARATOR, 0, nullptr);
            above = false;
        }
        std::map<std::string, std::vector<size_t>, bool (*)(const std::string&, const std::string&)>
            byVendor(before);
        for (size_t i = 0; i < count; ++i) {
            byVendor[plugins[i].info.vendor].push_back(i);
        }
        for (auto& vendor : byVendor) {
            // The call stands left of the ||, as short-circuiting would otherwise skip the vendors
            // after the first entry added.
            above = addVendor(menu, vendor.first, vendor.second) || above;
        }
        // Failed modules and the scan progress are grayed and carry id 0: they inform and cannot
        // be picked.
        for (const catalogue::FailedModule& failed : view.catalogue.failed) {
            const std::wstring text =
                fileNameOf(failed.module) + L": " + wideFromUtf8(failed.reason);
            AppendMenuW(menu, MF_STRING | MF_GRAYED, 0, text.c_str());
            above = true;
        }
        if (view.running) {
            const std::wstring text = L"Scanning... (" + std::to_wstring(view.left) + L" left)";
            AppendMenuW(menu, MF_STRING | MF_GRAYED, 0, text.c_str());
            above = true;
        }
        if (above) {
            AppendMenuW(menu, MF_SEPARATOR, 0, nullptr);
        }
        AppendMenuW(menu, MF_STRING, kFileId, wideFromUtf8(kBrowseFileText).c_str());
        AppendMenuW(menu, MF_STRING, kRescanId, wideFromUtf8(kRescanText).c_str());
    }

private:
    // The last field marks the loaded plug-in. Name and module path must both match, as one module
    // can hold several plug-ins; an empty loaded name marks none.
    MenuEntry entryOf(size_t index) const {
        const Plugin& plugin = view.catalogue.plugins[index];
        return {plugin.info.name, plugin.info.instrument,
                !loadedName.empty() && plugin.info.name == loadedName &&
                    catalogue::pathKey(plugin.module) == loadedKey};
    }

    bool addRecent(HMENU menu, const std::vector<catalogue::RecentPlugin>& recent, size_t count) {
        std::vector<MenuEntry> entries;
        std::vector<UINT> ids;
        for (const catalogue::RecentPlugin& used : recent) {
            // Matched by class id and module path together; a used plug-in that is not among the
            // first count entries is left out. The id equals that of its vendor submenu entry, so
            // either one picks it.
            for (size_t i = 0; i < count; ++i) {
                const Plugin& plugin = view.catalogue.plugins[i];
                if (plugin.info.classId == used.classId &&
                    catalogue::pathKey(plugin.module) == catalogue::pathKey(used.module)) {
                    entries.push_back(entryOf(i));
                    ids.push_back(static_cast<UINT>(i + 1));
                    break;
                }
            }
        }
        // Newest first, as used: not split into effects and instruments.
        for (size_t i = 0; i < entries.size(); ++i) {
            appendClassEntries(menu, {entries[i]}, {ids[i]});
        }
        return !entries.empty();
    }

    bool addVendor(HMENU menu, const std::string& vendor, std::vector<size_t> indices) {
        // Sorts indices rather than plug-ins, so the ids made from them still point into the
        // catalogue's own order.
        std::stable_sort(indices.begin(), indices.end(), [&](size_t a, size_t b) {
            return before(view.catalogue.plugins[a].info.name, view.catalogue.plugins[b].info.name);
        });
        HMENU submenu = CreatePopupMenu();
        if (submenu == nullptr) {
            return false;
        }
        std::vector<MenuEntry> entries;
        std::vector<UINT> ids;
        for (size_t index : indices) {
            entries.push_back(entryOf(index));
            ids.push_back(static_cast<UINT>(index + 1));
        }
        appendClassEntries(submenu, entries, ids);
        const std::wstring text = wideFromUtf8(vendor.empty() ? "(no vendor)" : vendor);
        // The menu owns its submenus from here on.
        if (!AppendMenuW(menu, MF_STRING | MF_POPUP, reinterpret_cast<UINT_PTR>(submenu),
                         text.c_str())) {
            // A submenu that was not attached is not destroyed along with the parent menu, so it
            // is freed here.
            DestroyMenu(submenu);
            return false;
        }
        return true;
    }

    const catalogue::CatalogueView& view;
    const std::wstring loadedKey;
    const std::string loadedName;
};
} // namespace

BrowseChoice chooseFromBrowseMenu(HWND owner, POINT anchor, const catalogue::CatalogueView& view,
                                  const std::vector<catalogue::RecentPlugin>& recent,
                                  const std::wstring& loadedModule, const std::string& loadedName) {
    BrowseChoice choice;
    PopupMenu menu;
    if (menu.get() == nullptr) {
        return choice;
    }
    Layout(view, loadedModule, loadedName).build(menu.get(), recent);
    // Undoes the + 1 from building: id 5 gives plug-in index 4. Id 0, or one that fits no case,
    // leaves choice as it was constructed.
    const UINT chosen = menu.track(owner, anchor);
    if (chosen == kFileId) {
        choice.kind = BrowseChoice::Kind::file;
    } else if (chosen == kRescanId) {
        choice.kind = BrowseChoice::Kind::rescan;
    } else if (chosen > 0 && chosen <= view.catalogue.plugins.size()) {
        choice.kind = BrowseChoice::Kind::plugin;
        choice.plugin = chosen - 1;
    }
    return choice;
}

} // namespace pendrel
