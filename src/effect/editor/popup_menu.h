// A popup menu of the bar's buttons: made empty, destroyed on every way out,
// and shown under a button until the user picks or dismisses. Window thread.
#pragma once

#include <windows.h>

namespace pendrel {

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

    // Shows the menu with its top left corner at `anchor` in `owner`'s
    // client area and waits: the command id chosen, or 0 for none.
    UINT track(HWND owner, POINT anchor) const {
        ClientToScreen(owner, &anchor);
        // The owner must be the foreground window, or the menu does not go
        // away when the user clicks elsewhere.
        SetForegroundWindow(owner);
        const BOOL chosen =
            TrackPopupMenu(menu, TPM_LEFTALIGN | TPM_TOPALIGN | TPM_RETURNCMD | TPM_NONOTIFY,
                           anchor.x, anchor.y, 0, owner, nullptr);
        return chosen > 0 ? static_cast<UINT>(chosen) : 0;
    }

private:
    HMENU menu;
};

} // namespace pendrel
