// The Browse button: pick an installed plug-in from the menu of the catalogue,
// or a .vst3 file in the open-file dialog (and, in a module with several
// effects, one of them), and load it.
#include "effect/pendrel_plugin.h"

#include "effect/editor/browse_menu.h"
#include "effect/editor/class_menu.h"
#include "effect/settings/run_place.h"
#include "effect/threads/effect_scopes.h"
#include "effect/editor/embed_view.h"
#include "vst3/catalogue/catalogue_service.h"
#include "vst3/catalogue/listing.h"
#include "vst3/catalogue/recent_plugins.h"
#include "vst3/module/module_effects.h"

#include <commdlg.h>
#include <shlobj.h>

#include <cwchar>
#include <string>
#include <vector>

namespace pendrel {

namespace {
constexpr size_t kInitialFolderUnits = 260;
const wchar_t kFilter[] = L"VST3 Plugin(*.vst3)\0*.vst3\0";
const wchar_t kTitle[] = L"Browse VST3 Plugin";
const wchar_t kVst3Folder[] = L"\\VST3";
constexpr DWORD kDialogFlags = OFN_HIDEREADONLY | OFN_NOCHANGEDIR | OFN_FILEMUSTEXIST; // 0x100C

// The common program-files folder + "\VST3"; false when there is none or the
// result would not fit (the dialog then opens where it likes).
bool commonVst3Folder(wchar_t (&folder)[kInitialFolderUnits]) {
    PWSTR common = nullptr;
    bool fits = false;
    if (SUCCEEDED(SHGetKnownFolderPath(FOLDERID_ProgramFilesCommon, 0, nullptr, &common)) &&
        common != nullptr) {
        const size_t length = std::wcslen(common);
        const size_t suffix = std::wcslen(kVst3Folder);
        fits = length + suffix < kInitialFolderUnits;
        if (fits) {
            std::wmemcpy(folder, common, length);
            std::wmemcpy(folder + length, kVst3Folder, suffix + 1);
        }
    }
    CoTaskMemFree(common);
    return fits;
}

// File names on Windows are compared without regard to case.
bool samePath(const std::wstring& loaded, const wchar_t* picked) {
    return !loaded.empty() &&
           CompareStringOrdinal(loaded.c_str(), -1, picked, -1, TRUE) == CSTR_EQUAL;
}

} // namespace

void PendrelPlugin::onClick(int buttonId) {
    // The host may release us while its own message loop runs inside the
    // menu or the dialog: entry() keeps the effect alive.
    entry([&] {
        windowRole.check("the Browse button");
        if (!panel.browseButton || panel.browseButton->getId() != buttonId) {
            if (panel.presetsButton && panel.presetsButton->getId() == buttonId) {
                presetsClicked();
            }
            return;
        }
        browseClicked();
    });
}

void PendrelPlugin::browseClicked() {
    if (panel.parent == nullptr) {
        browseForFile(); // no window to show a menu in
        return;
    }
    catalogue::CatalogueService& installed = catalogue::CatalogueService::shared();
    // What is known now; a plug-in installed since shows from the next click.
    const catalogue::CatalogueView view = installed.view();
    installed.refresh();
    std::wstring loadedPath;
    std::string loadedName;
    {
        ScopedLock guard(handOff.guard);
        loadedPath = handOff.shownPath;
        loadedName = handOff.shownName;
    }
    const std::wstring cacheFolder = catalogue::defaultCacheFolder();
    const POINT anchor{panel.browseButton ? panel.browseButton->getX() : 0, kTopBarHeight};
    const BrowseChoice choice = chooseFromBrowseMenu(
        panel.parent, anchor, view, catalogue::readRecent(cacheFolder), loadedPath, loadedName);
    switch (choice.kind) {
    case BrowseChoice::Kind::none:
        return; // dismissed: nothing changes
    case BrowseChoice::Kind::file:
        browseForFile();
        return;
    case BrowseChoice::Kind::rescan:
        installed.refresh(true);
        return;
    case BrowseChoice::Kind::plugin:
        break;
    }
    const catalogue::Plugin& picked = view.catalogue.plugins[choice.plugin];
    catalogue::noteRecent(cacheFolder, {picked.info.classId, picked.module});
    // As a file picked in the dialog and a class in the menu of its effects:
    // the class by its id, among what the module says now, named as a load
    // and the chunk name it; a module of one effect gets no name, as there.
    std::string className;
    {
        // A module that runs in a worker is listed by one: none of its code
        // runs in the host's process.
        ModuleEffects effects(picked.module.c_str(),
                              choosePlace(loadKey(picked.module.c_str(), nullptr)).place);
        if (effects.choices().size() > 1) {
            className = picked.info.name;
            for (const EffectChoice& offered : effects.choices()) {
                if (offered.classId == picked.info.classId) {
                    className = offered.name;
                    break;
                }
            }
        }
        // The module stays open until the load shares it.
        runHere([&] {
            stateLock.assertHeld();
            requestLoad(picked.module, className, true);
        });
    }
}

void PendrelPlugin::browseForFile() {
    wchar_t path[kModulePathUnits] = {};
    wchar_t initialFolder[kInitialFolderUnits] = {};
    const bool haveFolder = commonVst3Folder(initialFolder);

    OPENFILENAMEW dialog{};
    dialog.lStructSize = sizeof(dialog);
    dialog.hwndOwner = panel.ownerWindow;
    dialog.lpstrFilter = kFilter;
    dialog.lpstrFile = path;
    dialog.nMaxFile = kModulePathUnits;
    dialog.lpstrTitle = kTitle;
    dialog.Flags = kDialogFlags;
    dialog.lpstrInitialDir = haveFolder ? initialFolder : nullptr;
    if (GetOpenFileNameW(&dialog) == 0) {
        return; // cancelled or failed: nothing changes
    }
    // A module with several effects: the user picks one from a menu under
    // the button. The module stays open meanwhile, for the load to share. A
    // module that runs in a worker is listed by one: none of its code runs in
    // the host's process.
    ModuleEffects effects(path, choosePlace(loadKey(path, nullptr)).place);
    std::string className;
    if (effects.choices().size() > 1 && panel.parent != nullptr) {
        // The class loaded now, when it is from this very file, has its mark.
        std::string loadedName;
        {
            ScopedLock guard(handOff.guard);
            if (samePath(handOff.shownPath, path)) {
                loadedName = handOff.shownName;
            }
        }
        std::vector<MenuEntry> entries;
        for (const EffectChoice& choice : effects.choices()) {
            entries.push_back({choice.shown, choice.instrument,
                               !loadedName.empty() && choice.name == loadedName});
        }
        const POINT anchor{panel.browseButton ? panel.browseButton->getX() : 0, kTopBarHeight};
        const int chosen = chooseFromMenu(panel.parent, anchor, entries);
        if (chosen < 0) {
            return; // dismissed: nothing changes
        }
        className = effects.choices()[static_cast<size_t>(chosen)].name;
    }
    runHere([&] {
        stateLock.assertHeld();
        requestLoad(std::wstring(path, wcsnlen(path, kModulePathUnits)), className, true);
    });
}

} // namespace pendrel
