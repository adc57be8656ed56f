// The status line: every message of the effect, kept while the panel is closed.
// Reported from any thread; the label is the window thread's.
#include "effect/pendrel_plugin.h"

#include "contract/scoped_ref.h"
#include "base/no_throw.h"
#include "base/critical_section.h"
#include "base/utf.h"
#include "effect/editor/status_fit.h"

#include <cstring>

namespace pendrel {

void StatusLine::store(const char* newText, bool error) {
    size_t length = std::strlen(newText);
    if (length >= kStatusTextBytes) {
        length = kStatusTextBytes - 1;
        while (length > 0 && (static_cast<unsigned char>(newText[length]) & 0xC0) == 0x80) {
            --length;
        }
    }
    ScopedLock hold(guard);
    std::memcpy(text, newText, length);
    text[length] = '\0';
    isError = error;
}

StatusLine::Shown StatusLine::read() const {
    ScopedLock hold(guard);
    return Shown{text, isError};
}

void PendrelPlugin::showStatus(const char* text, bool isError) {
    if (text == nullptr) {
        text = "";
    }
    status.store(text, isError);
    // Kept for the next opening of the panel: a message made while it is
    // closed never reaches a label, even when its call has to wait.
    if (windowThread.isCurrent()) {
        windowRole.check("a status text");
        if (!panel.editorOpen) {
            return;
        }
    }
    // Each message reaches the label whole, in the order it was reported.
    std::string shown(text);
    hostCall([this, shown, isError] {
        windowRole.check("a status text");
        applyStatus(shown, isError);
    });
}

void PendrelPlugin::applyStatus(const std::string& text, bool isError) {
    if (!panel.editorOpen || !panel.statusLabel) {
        return; // shown at the next opening of the panel
    }
    panel.statusLabel->setTextColor(isError ? kErrorColour : kInfoColour);
    ScopedRef<RString> string(statusString(text));
    panel.statusLabel->setText(string.get());
}

RString* PendrelPlugin::statusString(const std::string& text) {
    const HWND bar = panel.parent;
    const POINT at = panel.statusAt;
    const std::wstring fitted =
        fitToRoom(wideFromUtf8(text), statusRoom(bar, at.x), [&](const std::wstring& shown) {
            return statusTextWidth(bar, at.x, at.y, shown);
        });
    return stringFromUtf16(fitted.c_str());
}

void PendrelPlugin::showError(const char* text) {
    noThrow([&] { showStatus(text, true); });
}

void PendrelPlugin::showInfo(const char* text) {
    noThrow([&] { showStatus(text, false); });
}

} // namespace pendrel
