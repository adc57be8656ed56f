#include "effect/editor/class_menu.h"

#include "base/utf.h"

namespace pendrel {

namespace {
// The menu, destroyed on every way out.
class PopupMenu {
public:
    PopupMenu() : menu(CreatePopupMenu()) {}
    ~PopupMenu() {
        if (menu != nullptr) {
            DestroyMenu(menu);
        }
    }
    PopupMenu(const PopupMenu&) = delete;
    PopupMenu& operator=(const PopupMenu&) = delete;
    HMENU get() const { return menu; }

private:
    HMENU menu;
};
} // namespace

int chooseFromMenu(HWND owner, POINT anchor, const std::vector<std::string>& names) {
    PopupMenu menu;
    if (menu.get() == nullptr || names.empty()) {
        return -1;
    }
    // Command ids start at 1: TrackPopupMenu answers 0 for "nothing chosen".
    for (size_t i = 0; i < names.size(); ++i) {
        const std::wstring name = wideFromUtf8(names[i]);
        AppendMenuW(menu.get(), MF_STRING, static_cast<UINT_PTR>(i + 1), name.c_str());
    }
    ClientToScreen(owner, &anchor);
    // The owner must be the foreground window, or the menu does not go away
    // when the user clicks elsewhere.
    SetForegroundWindow(owner);
    const BOOL chosen =
        TrackPopupMenu(menu.get(), TPM_LEFTALIGN | TPM_TOPALIGN | TPM_RETURNCMD | TPM_NONOTIFY,
                       anchor.x, anchor.y, 0, owner, nullptr);
    return chosen > 0 ? static_cast<int>(chosen) - 1 : -1;
}

} // namespace pendrel
