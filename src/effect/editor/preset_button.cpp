// The Presets button: the plug-in's factory programs, VST 3 preset files and
// where the plug-in runs.
// Nothing is held while the menu or a dialog is up (the host's messages run
// meanwhile); what the user picked is applied only if the same plug-in is
// still loaded by then.
#include "effect/pendrel_plugin.h"

#include "base/utf.h"
#include "effect/editor/embed_view.h"
#include "effect/editor/preset_menu.h"
#include "effect/state/chunk_layout.h"
#include "effect/state/preset_file.h"
#include "vst3/programs.h"

#include <commdlg.h>
#include <shlobj.h>

#include <memory>
#include <string>
#include <vector>

namespace pendrel {

namespace {
const wchar_t kPresetFilter[] = L"VST3 Preset (*.vstpreset)\0*.vstpreset\0";
const wchar_t kLoadTitle[] = L"Load VST3 Preset";
const wchar_t kSaveTitle[] = L"Save VST3 Preset";
constexpr DWORD kPathUnits = 1024;

bool isFolder(const std::wstring& path) {
    const DWORD attributes = GetFileAttributesW(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

// The plug-in's preset folder, made so that the save dialog opens there, and
// taken away again, level by level, where it is still empty when the save is
// over: cancelled, or saved somewhere else.
class MadeFolders {
public:
    explicit MadeFolders(const std::wstring& folder) {
        std::wstring missing = folder;
        while (!missing.empty() && !isFolder(missing)) {
            made.push_back(missing);
            const size_t slash = missing.find_last_of(L"\\/");
            missing = slash == std::wstring::npos ? std::wstring() : missing.substr(0, slash);
        }
        SHCreateDirectoryExW(nullptr, folder.c_str(), nullptr);
    }
    ~MadeFolders() {
        for (const std::wstring& folder : made) { // the deepest first
            if (!RemoveDirectoryW(folder.c_str())) {
                break; // a file went there, or the user made something in it
            }
        }
    }
    MadeFolders(const MadeFolders&) = delete;
    MadeFolders& operator=(const MadeFolders&) = delete;

private:
    std::vector<std::wstring> made;
};

// The file name without its folder and extension, as the user knows the preset.
std::string presetName(const std::wstring& path) {
    const size_t slash = path.find_last_of(L"\\/");
    std::wstring name = slash == std::wstring::npos ? path : path.substr(slash + 1);
    const size_t dot = name.find_last_of(L'.');
    if (dot != std::wstring::npos && dot > 0) {
        name.resize(dot);
    }
    return utf8FromWide(name);
}

// The open or save dialog, modal to `owner`; empty when cancelled.
std::wstring askForFile(HWND owner, bool save, const std::wstring& folder) {
    wchar_t path[kPathUnits] = {};
    OPENFILENAMEW dialog{};
    dialog.lStructSize = sizeof(dialog);
    dialog.hwndOwner = owner;
    dialog.lpstrFilter = kPresetFilter;
    dialog.lpstrFile = path;
    dialog.nMaxFile = kPathUnits;
    dialog.lpstrTitle = save ? kSaveTitle : kLoadTitle;
    dialog.lpstrDefExt = L"vstpreset";
    dialog.lpstrInitialDir = folder.empty() ? nullptr : folder.c_str();
    dialog.Flags = OFN_HIDEREADONLY | OFN_NOCHANGEDIR | OFN_PATHMUSTEXIST |
                   (save ? OFN_OVERWRITEPROMPT : OFN_FILEMUSTEXIST);
    const BOOL chosen = save ? GetSaveFileNameW(&dialog) : GetOpenFileNameW(&dialog);
    return chosen != 0 ? std::wstring(path) : std::wstring();
}

const char* refusal(PresetRead read) {
    switch (read) {
    case PresetRead::otherPlugin:
        return "The preset belongs to another plugin!";
    case PresetRead::unreadable:
        return "The preset file could not be read!";
    case PresetRead::refused:
        return kStateUnreadableText;
    case PresetRead::loaded:
        break;
    }
    return nullptr;
}
} // namespace

void PendrelPlugin::presetsClicked() {
    // What the menu shows, read from the plug-in loaded now.
    PresetMenu menu;
    Programs programs;
    std::string vendor;
    std::string name;
    std::uint64_t generation = 0;
    runHere([&] {
        stateLock.assertHeld();
        VST3Plugin* current = loaded();
        if (current == nullptr || current->crashed()) {
            return;
        }
        current->checkThread("the Presets button");
        programs = listPrograms(*current);
        menu.programs = programs.names;
        menu.current = programs.current;
        menu.programsSelectable = programs.canSelect();
        menu.pluginLoaded = true;
        // What the settings say now: another effect may have changed them.
        const PlaceChoice place = choosePlace(record.loadedKey);
        menu.runsSeparately = place.place == PluginPlace::separateProcess;
        menu.placeForced = place.forced;
        vendor = current->vendor();
        name = current->name();
        generation = record.generation;
    });
    const POINT anchor{panel.presetsButton ? panel.presetsButton->getX() : 0, kTopBarHeight};
    const PresetChoice choice = choosePreset(panel.parent, anchor, menu);
    if (choice.kind == PresetChoice::Kind::none) {
        return;
    }

    std::wstring file;
    std::unique_ptr<MadeFolders> madeForSave; // until the file is written
    if (choice.kind == PresetChoice::Kind::loadFile ||
        choice.kind == PresetChoice::Kind::saveFile) {
        const bool save = choice.kind == PresetChoice::Kind::saveFile;
        std::wstring folder = presetFolder(vendor, name);
        if (save) {
            madeForSave = std::make_unique<MadeFolders>(folder);
        }
        if (!isFolder(folder)) {
            folder = presetFolder(std::string(), std::string());
        }
        file = askForFile(panel.ownerWindow, save, folder);
        if (file.empty()) {
            return; // cancelled: nothing changes
        }
    }

    runHere([&] {
        stateLock.assertHeld();
        VST3Plugin* current = loaded();
        if (current == nullptr || current->crashed() || record.generation != generation) {
            return; // another plug-in came meanwhile: the choice was not made for it
        }
        current->checkThread("the Presets button");
        if (choice.kind != PresetChoice::Kind::program && !current->awaitBlockCarryingEdits()) {
            // Edits the processor has not had yet belong before the file: in
            // what is saved, and not over what is loaded at the next block
            // (while the host plays, the next block carried them).
            BlockHold hold(*this);
            if (!hold.blockHung()) {
                current->flushPendingEdits();
            }
        }
        switch (choice.kind) {
        case PresetChoice::Kind::program:
            if (selectProgram(*current, programs, choice.program)) {
                const std::string program =
                    static_cast<size_t>(choice.program) < menu.programs.size()
                        ? menu.programs[static_cast<size_t>(choice.program)]
                        : std::to_string(choice.program + 1);
                showInfo(("Program " + program + " selected!").c_str());
            }
            break;
        case PresetChoice::Kind::loadFile: {
            const PresetRead read = loadPresetFile(*current, file);
            if (const char* text = refusal(read)) {
                showError(text);
            } else {
                showInfo(("Preset " + presetName(file) + " loaded!").c_str());
                // The project's state has changed, as with a load.
                notifyHost();
            }
            break;
        }
        case PresetChoice::Kind::saveFile:
            if (savePresetFile(*current, file)) {
                showInfo("Preset saved!");
            } else {
                showError("The preset file could not be written!");
            }
            break;
        case PresetChoice::Kind::runSeparately:
            if (!setRunSeparately(record.loadedKey, classIdText(current->loadedClass().cid),
                                  !menu.runsSeparately)) {
                showError(kSettingsUnwrittenText);
                break;
            }
            reloadKeepingState();
            break;
        case PresetChoice::Kind::none:
            break;
        }
    });
}

} // namespace pendrel
