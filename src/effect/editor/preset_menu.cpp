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

// A popup entry is about as tall as a menu bar's button, and a column as wide
// as a long program name: what fits on the screen the owner is on.
constexpr int kColumnWidth = 220;
constexpr int kScreenMargin = 2; // entries left free for the menu's frame

struct MenuRoom {
    size_t rows = 20;   // entries in one column
    size_t columns = 4; // columns side by side
};

MenuRoom menuRoom(HWND owner) {
    MenuRoom room;
    MONITORINFO monitor{};
    monitor.cbSize = sizeof(monitor);
    if (!GetMonitorInfoW(MonitorFromWindow(owner, MONITOR_DEFAULTTONEAREST), &monitor)) {
        return room;
    }
    const int entry = GetSystemMetrics(SM_CYMENUSIZE) + 4;
    const int height = monitor.rcWork.bottom - monitor.rcWork.top;
    const int width = monitor.rcWork.right - monitor.rcWork.left;
    const int rows = entry > 0 ? height / entry - kScreenMargin : 0;
    room.rows = rows > 4 ? static_cast<size_t>(rows) : 4;
    room.columns = width / kColumnWidth > 1 ? static_cast<size_t>(width / kColumnWidth) : 1;
    return room;
}

// Programs [first, last) as entries, a new column every `rows`.
void appendPrograms(HMENU menu, const PresetMenu& shown, size_t first, size_t last, size_t rows) {
    for (size_t i = first; i < last; ++i) {
        UINT flags = MF_STRING;
        if (static_cast<int>(i) == shown.current) {
            flags |= MF_CHECKED;
        }
        if (!shown.programsSelectable) {
            flags |= MF_GRAYED;
        }
        if (i > first && (i - first) % rows == 0) {
            flags |= MF_MENUBARBREAK;
        }
        const std::wstring name = wideFromUtf8(shown.programs[i]);
        AppendMenuW(menu, flags, static_cast<UINT_PTR>(i + 1), name.c_str());
    }
}

// The submenu's title names the program chosen now.
std::wstring programsTitle(size_t count, int current, const std::vector<std::string>& names) {
    std::wstring title = L"Programs (" + std::to_wstring(count) + L")";
    if (current >= 0 && static_cast<size_t>(current) < names.size()) {
        title += L": " + wideFromUtf8(names[static_cast<size_t>(current)]);
    }
    return title;
}

// The programs in columns of a screen's height; more than the screen's
// columns hold go into groups of a column each, themselves in columns.
void fillProgramList(HMENU list, const PresetMenu& shown, size_t programs, const MenuRoom& room) {
    if (programs <= room.rows * room.columns) {
        appendPrograms(list, shown, 0, programs, room.rows);
        return;
    }
    size_t group = 0;
    for (size_t first = 0; first < programs; first += room.rows, ++group) {
        const size_t last = first + room.rows < programs ? first + room.rows : programs;
        HMENU part = CreatePopupMenu();
        if (part == nullptr) {
            return;
        }
        appendPrograms(part, shown, first, last, room.rows);
        const std::wstring title = std::to_wstring(first + 1) + L" - " + std::to_wstring(last) +
                                   L": " + wideFromUtf8(shown.programs[first]);
        UINT flags = MF_STRING | MF_POPUP;
        if (group > 0 && group % room.rows == 0) {
            flags |= MF_MENUBARBREAK;
        }
        if (shown.current >= static_cast<int>(first) && shown.current < static_cast<int>(last)) {
            flags |= MF_CHECKED;
        }
        AppendMenuW(list, flags, reinterpret_cast<UINT_PTR>(part), title.c_str());
    }
}

} // namespace

PresetChoice choosePreset(HWND owner, POINT anchor, const PresetMenu& shown) {
    PresetChoice choice;
    PopupMenu menu;
    if (menu.get() == nullptr) {
        return choice;
    }
    // The entries that stay within reach whatever the plug-in offers: first,
    // where a long menu cannot push them past the screen's edge.
    const UINT fileFlags = MF_STRING | (shown.pluginLoaded ? 0 : MF_GRAYED);
    AppendMenuW(menu.get(), fileFlags, kLoadFileId, L"Load preset file...");
    AppendMenuW(menu.get(), fileFlags, kSaveFileId, L"Save preset file...");
    int fixedEntries = 2;
    if (shown.pluginLoaded) {
        AppendMenuW(menu.get(), MF_SEPARATOR, 0, nullptr);
        const UINT placeFlags = MF_STRING | (shown.runsSeparately ? MF_CHECKED : MF_UNCHECKED) |
                                (shown.placeForced ? MF_GRAYED : 0);
        AppendMenuW(menu.get(), placeFlags, kRunSeparatelyId, L"Run in a separate process");
        fixedEntries += 2;
    }
    const size_t programs = shown.programs.size() < kLoadFileId - 1 ? shown.programs.size() : 0;
    if (programs > 0) {
        AppendMenuW(menu.get(), MF_SEPARATOR, 0, nullptr);
        const MenuRoom room = menuRoom(owner);
        if (programs + static_cast<size_t>(fixedEntries) + 1 <= room.rows) {
            appendPrograms(menu.get(), shown, 0, programs, room.rows);
        } else {
            HMENU list = CreatePopupMenu(); // the top menu destroys it with itself
            if (list != nullptr) {
                fillProgramList(list, shown, programs, room);
                AppendMenuW(menu.get(), MF_STRING | MF_POPUP, reinterpret_cast<UINT_PTR>(list),
                            programsTitle(programs, shown.current, shown.programs).c_str());
            }
        }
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
