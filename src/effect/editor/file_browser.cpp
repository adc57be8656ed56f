// The Browse button: pick a .vst3 file (and, in a module with several effects,
// one of them) and load it.
#include "effect/pendrel_plugin.h"

#include "effect/editor/class_menu.h"
#include "effect/settings/run_place.h"
#include "effect/threads/effect_scopes.h"
#include "effect/editor/embed_view.h"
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
    // dialog: entry() keeps the effect alive.
    entry([&] {
        windowRole.check("the Browse button");
        if (!panel.browseButton || panel.browseButton->getId() != buttonId) {
            if (panel.presetsButton && panel.presetsButton->getId() == buttonId) {
                presetsClicked();
            }
            return;
        }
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
        // the button. The module stays open meanwhile, for the load to share.
        // A module that runs in a worker is listed by one: none of its code
        // runs in the host's process.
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
    });
}

} // namespace pendrel
