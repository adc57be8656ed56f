#include "effect/editor/class_menu.h"

#include "base/utf.h"
#include "effect/editor/popup_menu.h"

namespace pendrel {

namespace {
const char kInstrumentSuffix[] = " (instrument)";

// Command ids start at 1: TrackPopupMenu answers 0 for "nothing chosen".
void append(HMENU menu, const MenuEntry& entry, size_t index) {
    const std::wstring text =
        wideFromUtf8(entry.instrument ? entry.name + kInstrumentSuffix : entry.name);
    const UINT flags = MF_STRING | (entry.checked ? MF_CHECKED : MF_UNCHECKED);
    AppendMenuW(menu, flags, static_cast<UINT_PTR>(index + 1), text.c_str());
}
} // namespace

int chooseFromMenu(HWND owner, POINT anchor, const std::vector<MenuEntry>& entries) {
    PopupMenu menu;
    if (menu.get() == nullptr || entries.empty()) {
        return -1;
    }
    // Effects first: an instrument gets no notes here, so it is the rarer
    // choice, kept apart where no one picks it by mistake.
    bool effects = false;
    for (size_t i = 0; i < entries.size(); ++i) {
        if (!entries[i].instrument) {
            append(menu.get(), entries[i], i);
            effects = true;
        }
    }
    bool separated = !effects;
    for (size_t i = 0; i < entries.size(); ++i) {
        if (entries[i].instrument) {
            if (!separated) {
                AppendMenuW(menu.get(), MF_SEPARATOR, 0, nullptr);
                separated = true;
            }
            append(menu.get(), entries[i], i);
        }
    }
    const UINT chosen = menu.track(owner, anchor);
    return chosen > 0 ? static_cast<int>(chosen) - 1 : -1;
}

} // namespace pendrel
