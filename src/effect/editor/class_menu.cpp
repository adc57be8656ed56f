#include "effect/editor/class_menu.h"

#include "base/utf.h"
#include "effect/editor/popup_menu.h"

namespace pendrel {

namespace {
const char kInstrumentSuffix[] = " (instrument)";

void append(HMENU menu, const MenuEntry& entry, UINT id) {
    const std::wstring text =
        wideFromUtf8(entry.instrument ? entry.name + kInstrumentSuffix : entry.name);
    const UINT flags = MF_STRING | (entry.checked ? MF_CHECKED : MF_UNCHECKED);
    AppendMenuW(menu, flags, static_cast<UINT_PTR>(id), text.c_str());
}
} // namespace

void appendClassEntries(HMENU menu, const std::vector<MenuEntry>& entries,
                        const std::vector<UINT>& ids) {
    // Effects first: an instrument gets no notes here, so it is the rarer
    // choice, kept apart where no one picks it by mistake.
    bool effects = false;
    for (size_t i = 0; i < entries.size(); ++i) {
        if (!entries[i].instrument) {
            append(menu, entries[i], ids[i]);
            effects = true;
        }
    }
    bool separated = !effects;
    for (size_t i = 0; i < entries.size(); ++i) {
        if (entries[i].instrument) {
            if (!separated) {
                AppendMenuW(menu, MF_SEPARATOR, 0, nullptr);
                separated = true;
            }
            append(menu, entries[i], ids[i]);
        }
    }
}

int chooseFromMenu(HWND owner, POINT anchor, const std::vector<MenuEntry>& entries) {
    PopupMenu menu;
    if (menu.get() == nullptr || entries.empty()) {
        return -1;
    }
    // Command ids start at 1: TrackPopupMenu answers 0 for "nothing chosen".
    std::vector<UINT> ids;
    for (size_t i = 0; i < entries.size(); ++i) {
        ids.push_back(static_cast<UINT>(i + 1));
    }
    appendClassEntries(menu.get(), entries, ids);
    const UINT chosen = menu.track(owner, anchor);
    return chosen > 0 ? static_cast<int>(chosen) - 1 : -1;
}

} // namespace pendrel
