#include "effect/editor/preset_menu.h"

#include "base/utf.h"
#include "effect/editor/popup_menu.h"

namespace pendrel {

namespace {
// Command ids: programs from 1 (TrackPopupMenu answers 0 for "nothing
// chosen"), the file entries above every program index.
constexpr UINT kLoadFileId = 0x7FF0;
constexpr UINT kSaveFileId = 0x7FF1;
constexpr UINT kRunSeparatelyId = 0x7FF2;

} // namespace

PresetChoice choosePreset(HWND owner, POINT anchor, const PresetMenu& shown) {
    PresetChoice choice;
    PopupMenu menu;
    if (menu.get() == nullptr) {
        return choice;
    }
    const size_t programs = shown.programs.size() < kLoadFileId - 1 ? shown.programs.size() : 0;
    for (size_t i = 0; i < programs; ++i) {
        UINT flags = MF_STRING;
        if (static_cast<int>(i) == shown.current) {
            flags |= MF_CHECKED;
        }
        if (!shown.programsSelectable) {
            flags |= MF_GRAYED;
        }
        const std::wstring name = wideFromUtf8(shown.programs[i]);
        AppendMenuW(menu.get(), flags, static_cast<UINT_PTR>(i + 1), name.c_str());
    }
    if (programs > 0) {
        AppendMenuW(menu.get(), MF_SEPARATOR, 0, nullptr);
    }
    const UINT fileFlags = MF_STRING | (shown.pluginLoaded ? 0 : MF_GRAYED);
    AppendMenuW(menu.get(), fileFlags, kLoadFileId, L"Load preset file...");
    AppendMenuW(menu.get(), fileFlags, kSaveFileId, L"Save preset file...");
    if (shown.pluginLoaded) {
        AppendMenuW(menu.get(), MF_SEPARATOR, 0, nullptr);
        const UINT placeFlags = MF_STRING | (shown.runsSeparately ? MF_CHECKED : MF_UNCHECKED) |
                                (shown.placeForced ? MF_GRAYED : 0);
        AppendMenuW(menu.get(), placeFlags, kRunSeparatelyId, L"Run in a separate process");
    }

    const UINT chosen = menu.track(owner, anchor);
    if (chosen == kLoadFileId) {
        choice.kind = PresetChoice::Kind::loadFile;
    } else if (chosen == kSaveFileId) {
        choice.kind = PresetChoice::Kind::saveFile;
    } else if (chosen == kRunSeparatelyId && shown.pluginLoaded && !shown.placeForced) {
        choice.kind = PresetChoice::Kind::runSeparately;
    } else if (chosen >= 1 && chosen <= programs) {
        choice.kind = PresetChoice::Kind::program;
        choice.program = static_cast<int>(chosen) - 1;
    }
    return choice;
}

} // namespace pendrel
